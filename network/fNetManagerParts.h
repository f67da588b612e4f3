// The pieces a network manager may be given, each optional: the object channel, an extra message
// handler, the frame-marker listener and a per-frame component. All run on the frame thread.
#pragma once

#include <cstdint>

class fNetObjectReceiver;
class fNetObjectSender;
struct fNetMessage;

struct fNetObjectChannel
{
    fNetObjectReceiver* receiver = nullptr;
    fNetObjectSender* sender = nullptr;
};

class fNetMessageHandler
{
public:
    virtual ~fNetMessageHandler() = default;
    // True when it took the message (and with it the duty to free it).
    virtual bool Handle(uint32_t connectionId, fNetMessage* message) = 0;
};

class fNetFrameMarkerListener
{
public:
    virtual ~fNetFrameMarkerListener() = default;
    virtual void FrameBegun(uint16_t peerIndex) = 0;
    virtual void FrameEnded(uint16_t peerIndex) = 0;
};

class fNetFrameComponent
{
public:
    virtual ~fNetFrameComponent() = default;
    // Runs at the end of each manager update.
    virtual void Update() = 0;
};
