// The animation messages and their registered sizes.
#include "animation/AnimationMessages.h"

namespace
{
// Two static objects declare each message's size under its type before main runs, and the rest
// fills and refills the list of started animations. AddEntry appends one animation, and
// Reinitialise replaces a kept message's list with another's.
const Messaging::MessageSizeDeclaration g_dataStreamMessageSize(kMsg_DataStreamMessage, sizeof(DataStreamMessage));
const Messaging::MessageSizeDeclaration g_animationPlayedMessageSize(kMsg_AnimationPlayedMessage, sizeof(AnimationPlayedMessage));
} // namespace

// Releases the names; the block itself goes back to the pool.
DataStreamMessage::~DataStreamMessage() = default;

AnimationPlayedMessage::~AnimationPlayedMessage() = default;

void AnimationPlayedMessage::AddEntry(uint64_t entity, const fStringA& animName, float playbackRate, float startProp,
                                      float blendTime)
{
    Entry entry;
    entry.entityID = entity;
    entry.animName = animName;
    entry.playbackRate = playbackRate;
    entry.startProp = startProp;
    entry.blendTime = blendTime;
    entries.PushBack(entry);
}

bool AnimationPlayedMessage::Reinitialise(const Message& from)
{
    // The cast is unchecked, so the caller must pass an AnimationPlayedMessage.
    const auto& other = static_cast<const AnimationPlayedMessage&>(from);
    // Without this test, refilling a message from itself would clear the entries before they were
    // copied.
    if (&other != this)
    {
        entries.Clear();
        for (const Entry& entry : other.entries)
            entries.PushBack(entry);
    }
    return KeepForReuse();
}
