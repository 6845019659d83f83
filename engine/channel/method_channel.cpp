/*
 * Adapts a binary messenger to method calls. An incoming message is decoded into a MethodCall and
 * handed to the handler together with a MethodResult that wraps the messenger's reply. Each answer
 * is sent as a success envelope, an error envelope, or the empty not-implemented reply. An
 * outgoing call encodes the method name and arguments, and whatever comes back is decoded into an
 * Envelope.
 */
#include "method_channel.h"

#include <memory>

namespace engine {

void MethodResult::send(const ByteList& bytes)
{
    // Only the first answer is sent; later calls, including the destructor's, do nothing.
    if (m_answered) return;
    m_answered = true;
    if (m_reply) m_reply(bytes);
}

void MethodResult::success(const EncodableValue& result)
{
    send(StandardMethodCodec::encodeSuccessEnvelope(result));
}

void MethodResult::error(const std::string& code, const std::string& message, const EncodableValue& details)
{
    send(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

void MethodResult::notImplemented()
{
    // decodeEnvelope reads an empty reply as not-implemented.
    send({});
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (!handler) {
        // An empty handler removes the channel's handler from the messenger.
        m_messenger->setMessageHandler(m_name, nullptr);
        return;
    }
    m_messenger->setMessageHandler(m_name, [handler = std::move(handler)](const ByteList& message, BinaryReply reply) {
        std::string why;
        auto call = StandardMethodCodec::decodeMethodCall(message, &why);
        if (!call) {
            // The handler is never reached for an undecodable message.
            reply(StandardMethodCodec::encodeErrorEnvelope("decode_error", why));
            return;
        }
        // The flag is shared by every copy of `once`, so the error reply after a throw is dropped
        // if the handler had already answered.
        auto answered = std::make_shared<bool>(false);
        BinaryReply once = [reply = std::move(reply), answered](const ByteList& bytes) {
            if (*answered) return;
            *answered = true;
            if (reply) reply(bytes);
        };
        try {
            handler(*call, std::make_unique<MethodResult>(once));
        } catch (const std::exception& error) {
            once(StandardMethodCodec::encodeErrorEnvelope("handler_error", error.what()));
        } catch (...) {
            once(StandardMethodCodec::encodeErrorEnvelope("handler_error", "unknown exception"));
        }
    });
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments, ReplyHandler onReply)
{
    m_messenger->send(m_name, StandardMethodCodec::encodeMethodCall({method, arguments}),
        [onReply = std::move(onReply)](const ByteList& reply) {
            // Every reply, empty or malformed included, reaches onReply as an Envelope.
            if (onReply) onReply(StandardMethodCodec::decodeEnvelope(reply));
        });
}

} // namespace engine
