/*
 * Encodes and decodes the standard codec's byte format. StandardWriter appends tagged values to a
 * caller's buffer, and StandardReader walks a borrowed byte range, checking each length before it
 * reads. StandardCodec and StandardMethodCodec build on both to handle whole values, method calls
 * and reply envelopes. Every value starts with one tag byte; strings, bytes, lists and maps then
 * carry a size in the variable-length form that putSize writes and readSize reads. The reader
 * keeps m_pos at or below m_size, so the unsigned m_size - m_pos used by every bounds check never
 * wraps.
 */
#include "standard_codec.h"

#include <cstring>

namespace engine {

int64_t EncodableValue::asInt64(int64_t fallback) const
{
    // An int32 is widened; a double or any other alternative gives the fallback and is never
    // converted.
    if (const auto* i = getIf<int32_t>()) return *i;
    if (const auto* l = getIf<int64_t>()) return *l;
    return fallback;
}

const EncodableValue* EncodableValue::find(const std::string& key) const
{
    // A value that is not a map has no entries. Keys are scanned in wire order and non-string keys
    // are skipped, so among duplicate string keys the first one wins.
    const auto* map = getIf<EncodableMap>();
    if (!map) return nullptr;
    for (const auto& [k, v] : *map) {
        if (const auto* s = k.getIf<std::string>(); s && *s == key) return &v;
    }
    return nullptr;
}

namespace {

// A tag not listed here, such as 5 or 9 through 11, makes reads and skips fail with "unknown type
// tag".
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
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T)); // both ends are little-endian machines (x86-64)
}

void putSize(ByteList& out, size_t size)
{
    // Sizes below 254 take one byte; 254 and 255 mark a 16-bit or 32-bit size that follows.
    // Example: 300 is written as 254, 0x2C, 0x01, and 70000 as 255 and then four bytes.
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

void putBytes(ByteList& out, const void* data, size_t size)
{
    const size_t at = out.size();
    out.resize(at + size);
    // With a zero size nothing is copied from `data`.
    if (size) std::memcpy(out.data() + at, data, size);
}

} // namespace

void StandardWriter::writeNull()
{
    m_out.push_back(TagNull);
}
void StandardWriter::writeBool(bool value)
{
    m_out.push_back(value ? TagTrue : TagFalse);
}

void StandardWriter::writeInt32(int32_t value)
{
    m_out.push_back(TagInt32);
    putRaw(m_out, value);
}

void StandardWriter::writeInt64(int64_t value)
{
    m_out.push_back(TagInt64);
    putRaw(m_out, value);
}

void StandardWriter::writeDouble(double value)
{
    // Example: in an empty buffer the tag sits at offset 0, the size rounds up from 1 to 8 with
    // seven zero bytes, and the double fills offsets 8 to 15. Any bytes already in the buffer,
    // such as an envelope's flag, count toward the alignment, just as the reader counts from the
    // start of its range.
    m_out.push_back(TagFloat64);
    // Doubles are aligned to 8 bytes from the start of the message.
    m_out.resize((m_out.size() + 7) & ~size_t(7), 0);
    putRaw(m_out, value);
}

void StandardWriter::writeString(std::string_view value)
{
    m_out.push_back(TagString);
    putSize(m_out, value.size());
    putBytes(m_out, value.data(), value.size());
}

void StandardWriter::writeBytes(const uint8_t* data, size_t size)
{
    m_out.push_back(TagBytes);
    putSize(m_out, size);
    putBytes(m_out, data, size);
}

void StandardWriter::beginList(size_t count)
{
    m_out.push_back(TagList);
    putSize(m_out, count);
}

void StandardWriter::beginMap(size_t count)
{
    m_out.push_back(TagMap);
    putSize(m_out, count);
}

void StandardWriter::writeValue(const EncodableValue& value)
{
    // The visitor recurses through lists and maps, writing each header and its count before the
    // elements, in the order readValueAt reads them.
    struct Visitor {
        StandardWriter& w;
        void operator()(std::monostate) { w.writeNull(); }
        void operator()(bool b) { w.writeBool(b); }
        void operator()(int32_t i) { w.writeInt32(i); }
        void operator()(int64_t i) { w.writeInt64(i); }
        void operator()(double d) { w.writeDouble(d); }
        void operator()(const std::string& s) { w.writeString(s); }
        void operator()(const ByteList& b) { w.writeBytes(b.data(), b.size()); }
        void operator()(const EncodableList& list)
        {
            w.beginList(list.size());
            for (const auto& v : list) w.writeValue(v);
        }
        void operator()(const EncodableMap& map)
        {
            w.beginMap(map.size());
            for (const auto& [k, v] : map) {
                w.writeValue(k);
                w.writeValue(v);
            }
        }
    };
    std::visit(Visitor{*this}, static_cast<const EncodableVariant&>(value));
}

bool StandardReader::fail(std::string message)
{
    // Only the first message is kept. Moving m_pos to the end makes every later read fail at its
    // first check, and it also makes atEnd() true, so a read's result must be checked before
    // atEnd().
    if (m_error.empty()) m_error = std::move(message);
    m_pos = m_size; // nothing more is read after an error
    return false;
}

bool StandardReader::readByte(uint8_t& b)
{
    if (m_pos >= m_size) return fail("truncated message");
    b = m_data[m_pos++];
    return true;
}

template <typename T>
bool StandardReader::readRaw(T& value)
{
    // This check relies on m_pos never passing m_size.
    if (m_size - m_pos < sizeof(T)) return fail("truncated message");
    std::memcpy(&value, m_data + m_pos, sizeof(T));
    m_pos += sizeof(T);
    return true;
}

bool StandardReader::readSize(size_t& size)
{
    uint8_t b = 0;
    if (!readByte(b)) return false;
    // This mirrors putSize: a first byte of 254 is followed by two size bytes, and 255 by four.
    if (b < 254) {
        size = b;
    } else if (b == 254) {
        uint16_t s = 0;
        if (!readRaw(s)) return false;
        size = s;
    } else {
        uint32_t s = 0;
        if (!readRaw(s)) return false;
        size = s;
    }
    return true;
}

bool StandardReader::skipAlign(size_t alignment)
{
    // Example: at m_pos 9 the pad is 7, so the double starts at 16; an aligned position skips
    // nothing.
    const size_t mod = m_pos % alignment;
    if (mod == 0) return true;
    const size_t pad = alignment - mod;
    if (m_size - m_pos < pad) return fail("truncated message");
    m_pos += pad;
    return true;
}

std::optional<StandardReader::Type> StandardReader::peekType() const
{
    // Reads the tag without consuming it; true and false both report Bool.
    if (m_pos >= m_size || !m_error.empty()) return std::nullopt;
    switch (m_data[m_pos]) {
    case TagNull:
        return Type::Null;
    case TagTrue:
    case TagFalse:
        return Type::Bool;
    case TagInt32:
        return Type::Int32;
    case TagInt64:
        return Type::Int64;
    case TagFloat64:
        return Type::Float64;
    case TagString:
        return Type::String;
    case TagBytes:
        return Type::Bytes;
    case TagList:
        return Type::List;
    case TagMap:
        return Type::Map;
    default:
        return std::nullopt;
    }
}

bool StandardReader::expectTag(uint8_t tag)
{
    uint8_t b = 0;
    if (!readByte(b)) return false;
    // The mismatched tag byte has already been consumed.
    if (b != tag) return fail("unexpected type tag " + std::to_string(b));
    return true;
}

bool StandardReader::readNull()
{
    return expectTag(TagNull);
}

bool StandardReader::readBool(bool& value)
{
    uint8_t b = 0;
    if (!readByte(b)) return false;
    if (b != TagTrue && b != TagFalse) return fail("expected a bool");
    value = b == TagTrue;
    return true;
}

bool StandardReader::readInt(int64_t& value)
{
    uint8_t b = 0;
    if (!readByte(b)) return false;
    if (b == TagInt32) {
        int32_t v = 0;
        if (!readRaw(v)) return false;
        value = v;
        return true;
    }
    // Either width is accepted, so callers need not know which one the sender chose.
    if (b == TagInt64) return readRaw(value);
    return fail("expected an integer");
}

bool StandardReader::readDouble(double& value)
{
    // The chain short-circuits, so a wrong tag stops before any padding is skipped.
    return expectTag(TagFloat64) && skipAlign(8) && readRaw(value);
}

bool StandardReader::readString(std::string_view& value)
{
    size_t n = 0;
    if (!expectTag(TagString) || !readSize(n)) return false;
    if (m_size - m_pos < n) return fail("truncated message");
    // The view is not a copy and points into the reader's data.
    value = std::string_view(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return true;
}

bool StandardReader::readListHeader(size_t& count)
{
    if (!expectTag(TagList) || !readSize(count)) return false;
    // Each element takes at least one byte: a count beyond the rest is malformed.
    if (count > m_size - m_pos) return fail("truncated message");
    return true;
}

bool StandardReader::readMapHeader(size_t& count)
{
    if (!expectTag(TagMap) || !readSize(count)) return false;
    // Each entry needs at least a key and a value of one byte each, hence half the remaining
    // bytes. Example: with 5 bytes left, a count of 3 fails.
    if (count > (m_size - m_pos) / 2) return fail("truncated message");
    return true;
}

bool StandardReader::skipValue()
{
    return skipAt(0);
}

bool StandardReader::skipAt(int depth)
{
    // The top value is at depth 0 and each list or map adds one.
    if (depth > kMaxDepth) return fail("message nested too deeply");
    uint8_t tag = 0;
    if (!readByte(tag)) return false;
    size_t n = 0;
    switch (tag) {
    case TagNull:
    case TagTrue:
    case TagFalse:
        return true;
    case TagInt32:
        n = 4;
        break;
    case TagInt64:
        n = 8;
        break;
    case TagFloat64:
        if (!skipAlign(8)) return false;
        n = 8;
        break;
    case TagString:
    case TagBytes:
        if (!readSize(n)) return false;
        break;
    case TagList:
    case TagMap: {
        size_t count = 0;
        if (!readSize(count)) return false;
        // A map has two values per entry. Only the count is checked here; each nested skip checks
        // its own bounds.
        const size_t values = tag == TagMap ? count * 2 : count;
        if (count > m_size - m_pos) return fail("truncated message");
        for (size_t i = 0; i < values; ++i)
            if (!skipAt(depth + 1)) return false;
        return true;
    }
    default:
        return fail("unknown type tag " + std::to_string(tag));
    }
    // Fixed-size payloads and string or byte bodies all pass through this one check.
    if (m_size - m_pos < n) return fail("truncated message");
    m_pos += n;
    return true;
}

bool StandardReader::readValue(EncodableValue& value)
{
    return readValueAt(value, 0);
}

bool StandardReader::readValueAt(EncodableValue& out, int depth)
{
    if (depth > kMaxDepth) return fail("message nested too deeply");
    uint8_t tag = 0;
    if (!readByte(tag)) return false;
    switch (tag) {
    case TagNull:
        out.emplace<std::monostate>();
        return true;
    case TagTrue:
        out.emplace<bool>(true);
        return true;
    case TagFalse:
        out.emplace<bool>(false);
        return true;
    case TagInt32: {
        int32_t v = 0;
        if (!readRaw(v)) return false;
        out.emplace<int32_t>(v);
        return true;
    }
    case TagInt64: {
        int64_t v = 0;
        if (!readRaw(v)) return false;
        out.emplace<int64_t>(v);
        return true;
    }
    case TagFloat64: {
        double v = 0;
        if (!skipAlign(8) || !readRaw(v)) return false;
        out.emplace<double>(v);
        return true;
    }
    case TagString: {
        size_t n = 0;
        if (!readSize(n)) return false;
        if (m_size - m_pos < n) return fail("truncated message");
        out.emplace<std::string>(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return true;
    }
    case TagBytes: {
        size_t n = 0;
        if (!readSize(n)) return false;
        if (m_size - m_pos < n) return fail("truncated message");
        out.emplace<ByteList>(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return true;
    }
    case TagList: {
        size_t n = 0;
        if (!readSize(n)) return false;
        // Bounding n by the remaining bytes stops a forged count from pre-sizing a list larger
        // than the message could fill.
        if (n > m_size - m_pos) return fail("truncated message");
        // Decode in place: no temporaries to move for every element.
        auto& list = out.emplace<EncodableList>(n);
        for (size_t i = 0; i < n; ++i)
            if (!readValueAt(list[i], depth + 1)) return false;
        return true;
    }
    case TagMap: {
        size_t n = 0;
        if (!readSize(n)) return false;
        if (n > (m_size - m_pos) / 2) return fail("truncated message");
        // Entries are pre-sized, then each is filled key first and value second.
        auto& map = out.emplace<EncodableMap>(n);
        for (size_t i = 0; i < n; ++i)
            if (!readValueAt(map[i].first, depth + 1) || !readValueAt(map[i].second, depth + 1)) return false;
        return true;
    }
    default:
        return fail("unknown type tag " + std::to_string(tag));
    }
}

ByteList StandardCodec::encode(const EncodableValue& value)
{
    ByteList out;
    out.reserve(64);
    StandardWriter(out).writeValue(value);
    return out;
}

void StandardCodec::encodeInto(const EncodableValue& value, ByteList& out)
{
    // The value is appended after the buffer's existing contents, which count toward double
    // alignment.
    StandardWriter(out).writeValue(value);
}

std::optional<EncodableValue> StandardCodec::decode(const uint8_t* data, size_t size, std::string* error)
{
    StandardReader reader(data, size);
    EncodableValue value;
    if (!reader.readValue(value)) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    // One value must fill the whole message.
    if (!reader.atEnd()) {
        if (error) *error = "trailing bytes after message";
        return std::nullopt;
    }
    return value;
}

ByteList StandardMethodCodec::encodeMethodCall(const MethodCall& call)
{
    ByteList out;
    StandardWriter writer(out);
    writer.writeString(call.method);
    writer.writeValue(call.arguments);
    return out;
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(const ByteList& bytes, std::string* error)
{
    StandardReader reader(bytes);
    EncodableValue name, args;
    // A call is two consecutive values: the name, then arguments of any type, null included.
    if (!reader.readValue(name) || !reader.readValue(args)) {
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
    // A leading 0 marks success, and the result starts at offset 1.
    ByteList out{0};
    StandardWriter(out).writeValue(result);
    return out;
}

ByteList StandardMethodCodec::encodeErrorEnvelope(
    const std::string& code, const std::string& message, const EncodableValue& details)
{
    // A leading 1 marks an error, followed by the code, the message and the details.
    ByteList out{1};
    StandardWriter writer(out);
    writer.writeString(code);
    // An empty message goes out as null, which decodeEnvelope reads back as an empty errorMessage.
    if (message.empty())
        writer.writeNull();
    else
        writer.writeString(message);
    writer.writeValue(details);
    return out;
}

StandardMethodCodec::Envelope StandardMethodCodec::decodeEnvelope(const ByteList& bytes)
{
    Envelope env;
    if (bytes.empty()) {
        env.kind = Envelope::Kind::NotImplemented;
        return env;
    }
    // Returns a copy of env with the error fields set.
    auto decodeError = [&env](const std::string& why) {
        env.kind = Envelope::Kind::Error;
        env.errorCode = "decode_error";
        env.errorMessage = why;
        return env;
    };
    StandardReader reader(bytes);
    uint8_t flag = 0;
    // The result is ignored because the buffer is known to be non-empty here.
    reader.readByte(flag);
    if (flag == 0) {
        if (!reader.readValue(env.result)) return decodeError(reader.error());
        if (!reader.atEnd()) return decodeError("trailing bytes after reply");
        env.kind = Envelope::Kind::Success;
        return env;
    }
    if (flag == 1) {
        EncodableValue code, message, details;
        if (!reader.readValue(code) || !reader.readValue(message) || !reader.readValue(details))
            return decodeError(reader.error());
        if (!code.is<std::string>()) return decodeError("error code is not a string");
        env.kind = Envelope::Kind::Error;
        env.errorCode = code.as<std::string>();
        // A null or non-string message leaves errorMessage empty.
        if (const auto* m = message.getIf<std::string>()) env.errorMessage = *m;
        env.errorDetails = std::move(details);
        return env;
    }
    // Any flag other than 0 or 1 ends up here.
    return decodeError("unknown reply envelope");
}

} // namespace engine
