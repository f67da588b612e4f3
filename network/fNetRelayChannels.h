// fNetRelayChannels: the part of a TURN allocation a NAT traversal session uses: releasing the
// relay channel to one peer. Takes its own lock; a session calls it while holding the session's
// (lock order: session, then allocation).
#pragma once

class fNetAddress;

class fNetRelayChannels
{
public:
    virtual ~fNetRelayChannels() = default;
    virtual void UnbindChannel(const fNetAddress& peer) = 0;
};
