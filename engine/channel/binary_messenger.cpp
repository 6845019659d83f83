/*
 * Dispatches each message to its channel's handler within the process, answering unregistered
 * channels with an empty reply and giving handlers a no-op reply when the caller passes none.
 */
#include "binary_messenger.h"

namespace engine {

void InProcessMessenger::send(const std::string& channel, const ByteList& message, BinaryReply reply)
{
    auto it = m_handlers.find(channel);
    if (it == m_handlers.end()) {
        if (reply) reply({});
        return;
    }
    // Copy: the handler may replace itself while it runs.
    BinaryMessageHandler handler = it->second;
    handler(message, reply ? std::move(reply) : BinaryReply([](const ByteList&) {}));
}

void InProcessMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler)
{
    // An empty handler unregisters the channel.
    if (handler)
        m_handlers[channel] = std::move(handler);
    else
        m_handlers.erase(channel);
}

} // namespace engine
