#pragma once

#include "encodable_value.h"

#include <functional>
#include <map>
#include <string>

namespace engine {

using BinaryReply = std::function<void(const ByteList& reply)>;
using BinaryMessageHandler = std::function<void(const ByteList& message, BinaryReply reply)>;

// Named channels between the host and the application inside one process. A message to a channel with
// no handler is answered with an empty reply (the not-implemented answer). Everything runs on the UI thread.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;
    virtual void send(const std::string& channel, const ByteList& message, BinaryReply reply) = 0;
    virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

class InProcessMessenger final : public BinaryMessenger {
public:
    void send(const std::string& channel, const ByteList& message, BinaryReply reply) override;
    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;
    bool hasHandler(const std::string& channel) const { return m_handlers.count(channel) != 0; }

private:
    std::map<std::string, BinaryMessageHandler> m_handlers;
};

} // namespace engine
