// Allocation of connection messages: header and payload in one 8-aligned engine block.
#include "network/fNetMessage.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

fNetMessage* fNetMessage::Allocate(uint8_t type, uint16_t payloadLength)
{
    void* block = MemAllocAligned(8, sizeof(fNetMessage) + payloadLength);
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(fNetMessage) + payloadLength);
    fNetMessage* message = static_cast<fNetMessage*>(block);
    message->type = type;
    message->payloadLength = payloadLength;
    return message;
}

fNetMessage* fNetMessage::Make(uint8_t type, const void* payload, uint16_t payloadLength)
{
    fNetMessage* message = Allocate(type, payloadLength);
    if (message && payloadLength)
        std::memcpy(message->Payload(), payload, payloadLength);
    return message;
}

void fNetMessage::Free(fNetMessage* message)
{
    if (message)
        MemFree(message);
}
