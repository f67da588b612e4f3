// Speed requests become world messages and telemetry; without a world they are dropped.
#include "application/GameSpeed.h"

#include "application/TelemetryMessage.h"
#include "application/world/World.h"
#include "kestro/src/core/entity/PauseMessage.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <new>
#include <ovp/ovp.h>

namespace
{
void SendSpeedTelemetry(float value)
{
    const TelemetryClientApi& api = fTelemetryClient();
    ovp_telemetry_msg* msg = api.msgAlloc();
    if (!msg)
        return;
    // 13 is the text's length without its terminator; change both together.
    api.msgAddKey(msg, ovp_span{"Speed changed", 13});
    api.msgAddNumber(msg, static_cast<double>(value));
    api.sendMsg(msg);
}
} // namespace

void DeliverSpeedRequests(fArray<PauseMessage>& pending, World* primary)
{
    Messaging::Manager* messages = primary ? primary->GetMessageManager() : nullptr;
    if (messages)
    {
        for (const PauseMessage& request : pending)
        {
            void* block = messages->AllocateMessage(request.typeIndex);
            // With no block this request is dropped whole, without notification, post or
            // telemetry, and the loop goes on with the next.
            if (!block)
                continue;
            auto* message = ::new (block) PauseMessage(request);
            if (message->code == PauseMessage::kCode)
                primary->NotifyPause(-1);
            messages->Post(message);
            // Reads the scale from the array's own entry, so nothing here touches the message
            // after Post.
            SendSpeedTelemetry(request.scale);
        }
    }
    // Reached without a world or manager too, so undelivered requests do not carry over to a later
    // call.
    pending.Clear();
    pending.SetCapacity(0);
}
