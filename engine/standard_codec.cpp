#include "standard_codec.h"

#include <cstring>

namespace engine {

int64_t EncodableValue::asInt64(int64_t fallback) const
{
    if (const auto* i = getIf<int32_t>()) return *i;
    if (const auto* l = getIf<int64_t>()) return *l;
    return fallback;
}

const EncodableValue* EncodableValue::find(const std::string& key) const
{
    const auto* map = getIf<EncodableMap>();
    if (!map) return nullptr;
    for (const auto& [k, v] : *map) {
        if (const auto* s = k.getIf<std::string>(); s && *s == key) return &v;
    }
    return nullptr;
}

namespace {

enum Tag : uint8_t {
    TagNull = 0,
    TagTrue = 1,
    TagFalse = 2,
    TagInt32 = 3,
    TagInt64 = 4,
    TagFloat64 = 6,
    TagString = 7,
    TagBytes = 8,
    TagList = 12,
    TagMap = 13,
};

// Deeper nesting than this is refused so a hostile message cannot exhaust the stack.
constexpr int kMaxDepth = 64;

template <typename T>
void putRaw(ByteList& out, T value)
{
    uint8_t buf[sizeof(T)];
    std::memcpy(buf, &value, sizeof(T)); // both ends are little-endian machines (x86-64)
    out.insert(out.end(), buf, buf + sizeof(T));
}

void putSize(ByteList& out, size_t size)
{
    if (size < 254) {
        out.push_back(static_cast<uint8_t>(size));
    } else if (size <= 0xffff) {
        out.push_back(254);
        putRaw<uint16_t>(out, static_cast<uint16_t>(size));
    } else {
        out.push_back(255);
        putRaw<uint32_t>(out, static_cast<uint32_t>(size));
    }
}

void align(ByteList& out, size_t alignment)
{
    while (out.size() % alignment != 0) out.push_back(0);
}

void write(ByteList& out, const EncodableValue& value)
{
    struct Visitor {
        ByteList& out;
        void operator()(std::monostate) { out.push_back(TagNull); }
        void operator()(bool b) { out.push_back(b ? TagTrue : TagFalse); }
        void operator()(int32_t i)
        {
            out.push_back(TagInt32);
            putRaw(out, i);
        }
        void operator()(int64_t i)
        {
            out.push_back(TagInt64);
            putRaw(out, i);
        }
        void operator()(double d)
        {
            out.push_back(TagFloat64);
            align(out, 8);
            putRaw(out, d);
        }
        void operator()(const std::string& s)
        {
            out.push_back(TagString);
            putSize(out, s.size());
            out.insert(out.end(), s.begin(), s.end());
        }
        void operator()(const ByteList& b)
        {
            out.push_back(TagBytes);
            putSize(out, b.size());
            out.insert(out.end(), b.begin(), b.end());
        }
        void operator()(const EncodableList& list)
        {
            out.push_back(TagList);
            putSize(out, list.size());
            for (const auto& v : list) write(out, v);
        }
        void operator()(const EncodableMap& map)
        {
            out.push_back(TagMap);
            putSize(out, map.size());
            for (const auto& [k, v] : map) {
                write(out, k);
                write(out, v);
            }
        }
    };
    std::visit(Visitor{out}, static_cast<const EncodableVariant&>(value));
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos == m_size; }
    size_t position() const { return m_pos; }
    const std::string& error() const { return m_error; }

    bool readByte(uint8_t& b)
    {
        if (m_pos + 1 > m_size) return fail("truncated message");
        b = m_data[m_pos++];
        return true;
    }

    template <typename T>
    bool readRaw(T& value)
    {
        if (m_size - m_pos < sizeof(T)) return fail("truncated message");
        std::memcpy(&value, m_data + m_pos, sizeof(T));
        m_pos += sizeof(T);
        return true;
    }

    bool readSize(size_t& size)
    {
        uint8_t b;
        if (!readByte(b)) return false;
        if (b < 254) {
            size = b;
        } else if (b == 254) {
            uint16_t s;
            if (!readRaw(s)) return false;
            size = s;
        } else {
            uint32_t s;
            if (!readRaw(s)) return false;
            size = s;
        }
        return true;
    }

    bool skipAlign(size_t alignment)
    {
        const size_t mod = m_pos % alignment;
        if (mod == 0) return true;
        const size_t pad = alignment - mod;
        if (m_size - m_pos < pad) return fail("truncated message");
        m_pos += pad;
        return true;
    }

    bool readValue(EncodableValue& out, int depth)
    {
        if (depth > kMaxDepth) return fail("message nested too deeply");
        uint8_t tag;
        if (!readByte(tag)) return false;
        switch (tag) {
        case TagNull: out = EncodableValue(); return true;
        case TagTrue: out = EncodableValue(true); return true;
        case TagFalse: out = EncodableValue(false); return true;
        case TagInt32: {
            int32_t v;
            if (!readRaw(v)) return false;
            out.emplace<int32_t>(v);
            return true;
        }
        case TagInt64: {
            int64_t v;
            if (!readRaw(v)) return false;
            out.emplace<int64_t>(v);
            return true;
        }
        case TagFloat64: {
            double v;
            if (!skipAlign(8) || !readRaw(v)) return false;
            out.emplace<double>(v);
            return true;
        }
        case TagString: {
            size_t n;
            if (!readSize(n)) return false;
            if (m_size - m_pos < n) return fail("truncated message");
            out.emplace<std::string>(reinterpret_cast<const char*>(m_data + m_pos), n);
            m_pos += n;
            return true;
        }
        case TagBytes: {
            size_t n;
            if (!readSize(n)) return false;
            if (m_size - m_pos < n) return fail("truncated message");
            out.emplace<ByteList>(m_data + m_pos, m_data + m_pos + n);
            m_pos += n;
            return true;
        }
        case TagList: {
            size_t n;
            if (!readSize(n)) return false;
            // Each element takes at least one byte: a count beyond the rest is malformed.
            if (n > m_size - m_pos) return fail("truncated message");
            // Decode in place: no temporaries to move for every element.
            auto& list = out.emplace<EncodableList>(n);
            for (size_t i = 0; i < n; ++i)
                if (!readValue(list[i], depth + 1)) return false;
            return true;
        }
        case TagMap: {
            size_t n;
            if (!readSize(n)) return false;
            if (n > (m_size - m_pos) / 2) return fail("truncated message");
            auto& map = out.emplace<EncodableMap>(n);
            for (size_t i = 0; i < n; ++i)
                if (!readValue(map[i].first, depth + 1) || !readValue(map[i].second, depth + 1)) return false;
            return true;
        }
        default:
            return fail("unknown type tag " + std::to_string(tag));
        }
    }

private:
    bool fail(std::string message)
    {
        if (m_error.empty()) m_error = std::move(message);
        return false;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    std::string m_error;
};

} // namespace

ByteList StandardCodec::encode(const EncodableValue& value)
{
    ByteList out;
    write(out, value);
    return out;
}

void StandardCodec::encodeInto(const EncodableValue& value, ByteList& out)
{
    write(out, value);
}

std::optional<EncodableValue> StandardCodec::decode(const uint8_t* data, size_t size, std::string* error)
{
    Reader reader(data, size);
    EncodableValue value;
    if (!reader.readValue(value, 0)) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    if (!reader.atEnd()) {
        if (error) *error = "trailing bytes after message";
        return std::nullopt;
    }
    return value;
}

ByteList StandardMethodCodec::encodeMethodCall(const MethodCall& call)
{
    ByteList out;
    write(out, EncodableValue(call.method));
    write(out, call.arguments);
    return out;
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(const ByteList& bytes, std::string* error)
{
    Reader reader(bytes.data(), bytes.size());
    EncodableValue name, args;
    if (!reader.readValue(name, 0) || !reader.readValue(args, 0)) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    if (!name.is<std::string>()) {
        if (error) *error = "method name is not a string";
        return std::nullopt;
    }
    if (!reader.atEnd()) {
        if (error) *error = "trailing bytes after method call";
        return std::nullopt;
    }
    return MethodCall{name.as<std::string>(), std::move(args)};
}

ByteList StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result)
{
    ByteList out{0};
    write(out, result);
    return out;
}

ByteList StandardMethodCodec::encodeErrorEnvelope(const std::string& code, const std::string& message,
                                                  const EncodableValue& details)
{
    ByteList out{1};
    write(out, EncodableValue(code));
    write(out, message.empty() ? EncodableValue() : EncodableValue(message));
    write(out, details);
    return out;
}

StandardMethodCodec::Envelope StandardMethodCodec::decodeEnvelope(const ByteList& bytes)
{
    Envelope env;
    if (bytes.empty()) {
        env.kind = Envelope::Kind::NotImplemented;
        return env;
    }
    auto decodeError = [&env](const std::string& why) {
        env.kind = Envelope::Kind::Error;
        env.errorCode = "decode_error";
        env.errorMessage = why;
        return env;
    };
    Reader reader(bytes.data(), bytes.size());
    uint8_t flag;
    reader.readByte(flag);
    if (flag == 0) {
        if (!reader.readValue(env.result, 0)) return decodeError(reader.error());
        if (!reader.atEnd()) return decodeError("trailing bytes after reply");
        env.kind = Envelope::Kind::Success;
        return env;
    }
    if (flag == 1) {
        EncodableValue code, message, details;
        if (!reader.readValue(code, 0) || !reader.readValue(message, 0) || !reader.readValue(details, 0))
            return decodeError(reader.error());
        if (!code.is<std::string>()) return decodeError("error code is not a string");
        env.kind = Envelope::Kind::Error;
        env.errorCode = code.as<std::string>();
        if (const auto* m = message.getIf<std::string>()) env.errorMessage = *m;
        env.errorDetails = std::move(details);
        return env;
    }
    return decodeError("unknown reply envelope");
}

} // namespace engine
