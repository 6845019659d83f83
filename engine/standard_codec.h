#pragma once

#include "encodable_value.h"

#include <optional>
#include <string>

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
    static ByteList encodeErrorEnvelope(const std::string& code, const std::string& message,
                                        const EncodableValue& details = {});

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
