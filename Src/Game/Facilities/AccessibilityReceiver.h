// The facilities' subscription to 'gdba' (a destination became reachable or stopped being so):
// one receiver on the queue of thread kind Any, connected while its owner runs.
#pragma once

#include "kestro/src/core/world/Message.h"

#include <functional>

namespace Messaging
{
class Manager;
class MessageReceiver;
} // namespace Messaging

namespace Game::Attractions
{
class AccessibilityReceiver
{
public:
    explicit AccessibilityReceiver(std::function<void(const Messaging::MessageBatch&)> handler);
    ~AccessibilityReceiver();
    AccessibilityReceiver(const AccessibilityReceiver&) = delete;
    AccessibilityReceiver& operator=(const AccessibilityReceiver&) = delete;

    // Nothing without a manager or when connected already.
    void Connect(Messaging::Manager* messaging);
    void Disconnect();

private:
    Messaging::MessageReceiver* m_receiver = nullptr;
    Messaging::Manager* m_messaging = nullptr;
};
} // namespace Game::Attractions
