// A movie's sound event as the game receives it: an "AudioEventMessage" ('guie') whose one field
// is a counted, shared list of counted events, each an interned name and its arguments (a name or
// one 32-bit value each; the receiver knows each event's layout). The message gives its list
// reference back when its block is returned. Built on the game thread; read by the audio side.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "interface/movies/UIDataValue.h"
#include "kestro/src/core/world/Message.h"

#include <atomic>
#include <cstdint>

namespace Messaging
{
class Manager;
}

namespace Kestro::UserInterface
{
class UIAudioArgument
{
public:
    virtual ~UIAudioArgument() = default;
};

class UIAudioSymbolArgument final : public UIAudioArgument
{
public:
    explicit UIAudioSymbolArgument(const SymbolHandle& value) : name(value) {}
    SymbolHandle name;
};

class UIAudioValueArgument final : public UIAudioArgument
{
public:
    union
    {
        int32_t i;
        uint32_t u;
        bool b;
        float f;
    } value{};
};

class UIAudioEvent
{
public:
    explicit UIAudioEvent(const SymbolHandle& eventName) : name(eventName) {}
    virtual ~UIAudioEvent();
    UIAudioEvent(const UIAudioEvent&) = delete;
    UIAudioEvent& operator=(const UIAudioEvent&) = delete;
    void AddRef() { count.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    std::atomic<int32_t> count{1};
    fArray<UIAudioArgument*> arguments;  // owned
    SymbolHandle name;
};

// Made with one reference, the message's.
class UIAudioEventList
{
public:
    UIAudioEventList() = default;
    ~UIAudioEventList();
    UIAudioEventList(const UIAudioEventList&) = delete;
    UIAudioEventList& operator=(const UIAudioEventList&) = delete;
    void AddRef() { count.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    std::atomic<int32_t> count{1};
    fArray<UIAudioEvent*> events;  // one reference each
};

class AudioEventMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("guie");

    // Null events when out of memory.
    explicit AudioEventMessage(const MessageTypeInfo& type);
    ~AudioEventMessage() override;

    UIAudioEventList* events;
};
static_assert(sizeof(AudioEventMessage) == kMessageHeaderSize + 8, "the header and the list pointer");
// Posts one message with the event of the name and the arguments of the array (strings as names,
// numbers and booleans as values; nulls, arrays and objects left out). False, with nothing sent,
// when there is no messaging or its pool gives no message. Consumes the array reference.
bool PostAudioEvent(Messaging::Manager* messaging, const SymbolHandle& name, UIDataValueRef data);
}  // namespace Kestro::UserInterface
