#pragma once

#include "encodable_value.h"

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The standard message codec. Every length is checked before it is read: a truncated or malformed
// message decodes to an error text, never a crash or an over-read.
class StandardCodec {
public:
    static ByteList encode(const EncodableValue& value);
    static void encodeInto(const EncodableValue& value, ByteList& out);
    // The value, or nullopt with `error` set.
    static std::optional<EncodableValue> decode(const uint8_t* data, size_t size, std::string* error = nullptr);
    static std::optional<EncodableValue> decode(const ByteList& bytes, std::string* error = nullptr)
    {
        return decode(bytes.data(), bytes.size(), error);
    }
};

// Writes values straight into a buffer without building a value tree: a list or map header is
// followed by its elements (for a map: key, value, key, value …).
class StandardWriter {
public:
    explicit StandardWriter(ByteList& out) : m_out(out) {}
    void writeNull();
    void writeBool(bool value);
    void writeInt32(int32_t value);
    void writeInt64(int64_t value);
    void writeDouble(double value);
    void writeString(std::string_view value);
    void writeBytes(const uint8_t* data, size_t size);
    void beginList(size_t count);
    void beginMap(size_t count);
    void writeValue(const EncodableValue& value);

private:
    ByteList& m_out;
};

// Reads values one at a time without building a value tree. Every read checks the remaining length;
// after a failed read error() says why and every later read fails too.
class StandardReader {
public:
    enum class Type { Null, Bool, Int32, Int64, Float64, String, Bytes, List, Map };

    StandardReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    explicit StandardReader(const ByteList& bytes) : StandardReader(bytes.data(), bytes.size()) {}

    bool atEnd() const { return m_pos == m_size; }
    const std::string& error() const { return m_error; }
    // The type of the next value, or nullopt at the end, after an error, or before an unknown tag.
    std::optional<Type> peekType() const;

    bool readNull();
    bool readBool(bool& value);
    // An int32 or an int64.
    bool readInt(int64_t& value);
    bool readDouble(double& value);
    // The view points into the message and lives as long as it does.
    bool readString(std::string_view& value);
    bool readListHeader(size_t& count);
    bool readMapHeader(size_t& count);
    bool skipValue();
    bool readValue(EncodableValue& value);

private:
    friend class StandardCodec;
    friend class StandardMethodCodec;
    bool readByte(uint8_t& b);
    template <typename T>
    bool readRaw(T& value);
    bool readSize(size_t& size);
    bool skipAlign(size_t alignment);
    bool expectTag(uint8_t tag);
    bool readValueAt(EncodableValue& out, int depth);
    bool skipAt(int depth);
    bool fail(std::string message);

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    std::string m_error;
};

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

// Method calls and their envelopes (success, error) over the standard codec.
class StandardMethodCodec {
public:
    static ByteList encodeMethodCall(const MethodCall& call);
    static std::optional<MethodCall> decodeMethodCall(const ByteList& bytes, std::string* error = nullptr);

    static ByteList encodeSuccessEnvelope(const EncodableValue& result);
    // A success envelope whose result the caller writes itself.
    template <typename WriteResult>
    static ByteList encodeSuccessEnvelopeWith(WriteResult&& writeResult)
    {
        ByteList out{0};
        out.reserve(256);
        StandardWriter writer(out);
        writeResult(writer);
        return out;
    }
    static ByteList encodeErrorEnvelope(
        const std::string& code, const std::string& message, const EncodableValue& details = {});

    struct Envelope {
        enum class Kind { Success, Error, NotImplemented } kind = Kind::NotImplemented;
        EncodableValue result;
        std::string errorCode;
        std::string errorMessage;
        EncodableValue errorDetails;
    };
    // An empty reply is the not-implemented answer; anything undecodable is an error envelope
    // with the code "decode_error".
    static Envelope decodeEnvelope(const ByteList& bytes);
};

} // namespace engine
