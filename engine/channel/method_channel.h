#pragma once

#include "binary_messenger.h"
#include "standard_codec.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace engine {

// What a method handler answers with: exactly one of success, error or notImplemented.
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply) : m_reply(std::move(reply)), m_uncaught(std::uncaught_exceptions()) {}
    // A call dropped without an answer is answered with not-implemented, so the caller never waits forever.
    // While a handler's exception unwinds, the channel answers with an error instead.
    ~MethodResult()
    {
        if (std::uncaught_exceptions() <= m_uncaught) notImplemented();
    }
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;
    void success(const EncodableValue& result = {});
    // Success with a result written straight into the reply (large replies skip the value tree).
    template <typename WriteResult>
    void successWith(WriteResult&& writeResult)
    {
        send(StandardMethodCodec::encodeSuccessEnvelopeWith(std::forward<WriteResult>(writeResult)));
    }
    void error(const std::string& code, const std::string& message = {}, const EncodableValue& details = {});
    void notImplemented();
    bool answered() const { return m_answered; }

private:
    void send(const ByteList& bytes);
    BinaryReply m_reply;
    int m_uncaught;
    bool m_answered = false;
};

using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

// A named channel of method calls over the standard method codec.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger* messenger, std::string name) : m_messenger(messenger), m_name(std::move(name)) {}

    const std::string& name() const { return m_name; }

    // A message that is not a well-formed method call is answered with the "decode_error" error envelope;
    // a handler that answers nothing is answered with not-implemented on its behalf; a handler that throws
    // is answered with the "handler_error" error envelope, and nothing unwinds into the messenger's caller
    // (a window procedure or the event loop). Handlers read arguments with getIf/find, never as<T>().
    void setMethodCallHandler(MethodCallHandler handler);

    using ReplyHandler = std::function<void(const StandardMethodCodec::Envelope&)>;
    void invokeMethod(const std::string& method, const EncodableValue& arguments, ReplyHandler onReply);

private:
    BinaryMessenger* m_messenger;
    std::string m_name;
};

// Where plugins find the messenger.
class PluginRegistrar {
public:
    explicit PluginRegistrar(BinaryMessenger* messenger) : m_messenger(messenger) {}
    BinaryMessenger* messenger() const { return m_messenger; }

private:
    BinaryMessenger* m_messenger;
};

} // namespace engine
