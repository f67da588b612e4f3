// Sound events of movies and their message.
#include "interface/ui/UIAudioEvent.h"

#include "kestro/src/core/world/MessagingManager.h"

#include <new>

namespace Kestro::UserInterface
{
UIAudioEvent::~UIAudioEvent()
{
    // Arguments carry no count, so they go with their event, through the base's virtual
    // destructor.
    for (UIAudioArgument* argument : arguments)
        delete argument;
}

UIAudioEventList::~UIAudioEventList()
{
    // Released, not deleted: an event another holder still references outlives the list.
    for (UIAudioEvent* event : events)
        event->Release();
}

AudioEventMessage::AudioEventMessage(const MessageTypeInfo& type)
    : Messaging::Message(type), events(new (std::nothrow) UIAudioEventList())
{
}

AudioEventMessage::~AudioEventMessage()
{
    // The list is null when its allocation failed in the constructor.
    if (events)
        events->Release();
    events = nullptr;
}
bool PostAudioEvent(Messaging::Manager* messaging, const SymbolHandle& name, UIDataValueRef data)
{
    AudioEventMessage* message = messaging ? messaging->Create<AudioEventMessage>() : nullptr;
    auto* event = message && message->events ? new (std::nothrow) UIAudioEvent(name) : nullptr;
    // Also reached when a message was made but its list or the event could not be allocated; that
    // message goes back unposted.
    if (!event)
    {
        if (message)
            messaging->ReleaseMessage(message);
        return false;
    }
    // Null data still posts the event, with no arguments.
    for (uint32_t i = 0; data && i < data->Count(); ++i)
    {
        const UIDataValue* element = data->At(i);
        const UIDataValue::Kind kind = element ? element->GetKind() : UIDataValue::kNull;
        UIAudioArgument* argument = nullptr;
        if (kind == UIDataValue::kString)
        {
            const fStringA text = element->GetString();
            argument = new (std::nothrow) UIAudioSymbolArgument(SymbolHandle(text.CStr() ? text.CStr() : ""));
        }
        else if (kind <= UIDataValue::kBool)
        {
            // The test above depends on the order of the kinds; whatever reaches here and is not
            // an integer or boolean is read as a float.
            auto* value = new (std::nothrow) UIAudioValueArgument();
            if (value && kind == UIDataValue::kInt)
                value->value.i = element->GetInt();
            else if (value && kind == UIDataValue::kUInt)
                value->value.u = element->GetUInt();
            else if (value && kind == UIDataValue::kBool)
                value->value.b = element->GetBool();
            else if (value)
                value->value.f = element->GetFloat();
            argument = value;
        }
        // A skipped element leaves no gap: without element 1, element 2 becomes argument 1.
        if (argument)
            event->arguments.PushBack(argument);
    }
    // The count goes from 1 to 2, one for the list and one held here across the post, given back
    // after it.
    event->AddRef();
    message->events->events.PushBack(event);
    messaging->Post(message);
    event->Release();
    return true;
}
}  // namespace Kestro::UserInterface
