// fNetMessage: one connection message, a 24-byte header followed directly by its payload, in one
// block from the engine allocator. Whoever finishes with a message frees it.
#pragma once

#include <cstdint>

struct fNetMessage
{
    uint8_t type;
    uint8_t reserved0;
    uint16_t payloadLength;  // bytes of payload behind the header
    uint32_t reserved1;
    uint64_t transportWords[2];  // the transport's own; a new message has the second one 0

    uint8_t* Payload() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* Payload() const { return reinterpret_cast<const uint8_t*>(this + 1); }

    // A message with room for the payload (zero-filled) and the header set; null without memory.
    static fNetMessage* Allocate(uint8_t type, uint16_t payloadLength);
    // The same with the payload copied in.
    static fNetMessage* Make(uint8_t type, const void* payload, uint16_t payloadLength);
    static void Free(fNetMessage* message);
};
static_assert(sizeof(fNetMessage) == 24, "the message header is 24 bytes");
