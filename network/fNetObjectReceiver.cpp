// Object-message dispatch: each type's payload fields are read only as far as the payload holds
// them; short payloads give 0xFFFF indexes, an all-zero key or an empty block instead.
#include "network/fNetObjectReceiver.h"

#include "network/fNetMessage.h"

namespace
{
// Turns object messages into calls on the receiver's virtual operations. Dispatch picks the
// payload layout by message type, and the helpers here read little-endian fields while an offset
// moves past what was consumed. The block reader then gets whatever is left. The message is freed
// after the call, so it has to stay whole until the operation returns.
uint16_t NetObjRead16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t NetObjRead32(const uint8_t* p)
{
    // Each byte is widened before its shift; a plain int could overflow when the top byte moves up
    // by 24 bits.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads an optional 16-bit index at *at when two bytes are left, else gives 0xFFFF.
uint16_t NetObjReadIndex(const uint8_t* payload, uint32_t length, uint32_t* at)
{
    // The subtraction is unsigned, so *at must never exceed length.
    if (length - *at < 2)
        return fNetObjectReceiver::kNoIndex;
    const uint16_t index = NetObjRead16(payload + *at);
    *at += 2;
    return index;
}
} // namespace

bool fNetObjectReceiver::Dispatch(uint32_t connectionId, fNetMessage* message)
{
    const uint8_t type = message->type;
    // This comes before anything is read or freed, because on false the caller still owns the
    // message.
    if (type < 10 || type > 16 || type == 14)
        return false;

    const uint8_t* payload = message->Payload();
    const uint32_t length = message->payloadLength;
    fNetByteBlock block;
    switch (type)
    {
    case 10:
    {
        fNetObjectKey key = {};
        uint32_t at = 0;
        if (length >= 20)
        {
            for (int i = 0; i < 5; ++i)
                key.words[i] = NetObjRead32(payload + 4 * i);
            at = 20;
        }
        at += fNetReadByteBlock(payload + at, length - at, block);
        // Zero means there was neither a key nor any block data. With a full key the offset is at
        // least 20, so the call is made even if no block follows.
        if (at != 0)
            ReceiveKeyedBlock(connectionId, key, block);
        break;
    }
    case 11:
    {
        uint32_t at = 0;
        const uint16_t first = NetObjReadIndex(payload, length, &at);
        // A 3-byte payload gives the first index two bytes; one is left, so the second becomes
        // 0xFFFF and the block reader starts at offset 2.
        const uint16_t second = NetObjReadIndex(payload, length, &at);
        at += fNetReadByteBlock(payload + at, length - at, block);
        if (at != 0)
            ReceiveIndexedBlock(connectionId, first, block, second);
        break;
    }
    case 12:
        ReceiveReset(connectionId);
        break;
    case 13:
    {
        uint32_t at = 0;
        const uint16_t index = NetObjReadIndex(payload, length, &at);
        at += fNetReadByteBlock(payload + at, length - at, block);
        if (at != 0)
            ReceiveBlock(connectionId, index, block);
        break;
    }
    case 15:
        if (length >= 3)
            ReceiveIndexedByte(connectionId, NetObjRead16(payload), payload[2]);
        break;
    case 16:
        if (length >= 2)
            ReceiveIndex(connectionId, NetObjRead16(payload));
        break;
    default:
        break;
    }
    fNetMessage::Free(message);
    return true;
}
