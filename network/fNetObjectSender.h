// fNetObjectSender: how the object channel sends a message to one connection.
#pragma once

#include <cstdint>

class fNetObjectSender
{
public:
    virtual ~fNetObjectSender() = default;
    virtual void Send(uint32_t connectionId, uint8_t flags, uint8_t messageType, const void* payload,
                      uint32_t payloadLength) = 0;
};
