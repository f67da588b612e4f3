// fNetObjectReceiver: what object messages (types 10 to 16) mean to the game. Dispatch parses a
// message's payload and calls one operation; it runs on the thread that updates the network manager.
#pragma once

#include "network/fNetByteBlock.h"
#include "network/fNetObjectKey.h"

#include <cstdint>

struct fNetMessage;

// The options of a posted message: three plain words and a block freed once the post is done.
struct fNetPostOptions
{
    uint64_t words[3];
    void* owned;
};

class fNetObjectReceiver
{
public:
    static constexpr uint16_t kNoIndex = 0xFFFF;

    virtual ~fNetObjectReceiver() = default;

    virtual bool Lookup(uint16_t* index, uint32_t connectionId, uint16_t defaultIndex) = 0;
    virtual void Post(fNetMessage* message, const fNetPostOptions& options) = 0;
    virtual void ConnectionClosed(uint32_t connectionId) = 0;
    virtual void ReceiveKeyedBlock(uint32_t connectionId, const fNetObjectKey& key, const fNetByteBlock& block) = 0;
    virtual void ReceiveIndexedBlock(uint32_t connectionId, uint16_t firstIndex, const fNetByteBlock& block,
                                     uint16_t secondIndex) = 0;
    virtual void ReceiveReset(uint32_t connectionId) = 0;
    virtual void ReceiveBlock(uint32_t connectionId, uint16_t index, const fNetByteBlock& block) = 0;
    virtual void ReceiveIndexedByte(uint32_t connectionId, uint16_t index, uint8_t value) = 0;
    virtual void ReceiveIndex(uint32_t connectionId, uint16_t index) = 0;

    // True for types 10, 11, 12, 13, 15 and 16: the message was consumed and freed, whether or
    // not its payload held enough for a call. Any other type is left untouched for the caller.
    // A receiver that wants a block past its call keeps its own handle.
    bool Dispatch(uint32_t connectionId, fNetMessage* message);
};
