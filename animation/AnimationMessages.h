// The animation runtime's messages that scripts see: DataStreamMessage ('dstr'), one data stream
// event of an entity, and AnimationPlayedMessage ('anpl'), the animations started in a frame. The
// message manager keeps 'anpl' messages after delivery and refills them for reuse.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/world/Message.h"

class DataStreamMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("dstr");

    // Takes a reference on each name.
    DataStreamMessage(const MessageTypeInfo& type, uint64_t entity, const SymbolHandle& streamType,
                      const SymbolHandle& streamName)
        : Message(type), entityID(entity), type(streamType), name(streamName)
    {
    }
    ~DataStreamMessage() override;

    uint64_t entityID;
    SymbolHandle type;
    SymbolHandle name;
};

class AnimationPlayedMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("anpl");

    struct Entry
    {
        uint64_t entityID = 0;
        fStringA animName;
        float playbackRate = 0.0f;
        float startProp = 0.0f;
        float blendTime = 0.0f;
    };

    explicit AnimationPlayedMessage(const MessageTypeInfo& type) : Message(type) {}
    ~AnimationPlayedMessage() override;

    void AddEntry(uint64_t entity, const fStringA& animName, float playbackRate, float startProp, float blendTime);

    // Kept by the manager after delivery; a kept message takes another's entries in place of its own.
    bool KeepForReuse() const override { return true; }
    bool Reinitialise(const Message& from) override;

    fArray<Entry> entries;
};
