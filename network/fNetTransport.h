// fNetTransport: how the network manager reaches connections: events out, releases and a wake
// channel in. Called on the frame thread only; an implementation may produce events elsewhere.
#pragma once

#include <cstdint>

struct fNetEvent;

class fNetTransport
{
public:
    virtual ~fNetTransport() = default;
    // True while an event was produced into *event.
    virtual bool PollEvent(fNetEvent* event) = 0;
    // The manager is done with a closed connection.
    virtual void ReleaseConnection(uint32_t connectionId) = 0;
    // The byte 2 tells the transport a frame has begun.
    virtual void WriteWake(const void* bytes, uint32_t length) = 0;
};
