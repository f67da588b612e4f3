// fNetRendezvousUpkeep: what a rendezvous link runs at the start of each update before it reads.
#pragma once

// The STUN transactions' time-outs and the TURN allocation's
// upkeep (under the allocation's lock, while it is allocated).
class fNetRendezvousUpkeep
{
public:
    virtual ~fNetRendezvousUpkeep() = default;
    virtual void RunUpkeep() = 0;
};
