// fNetCandidate: one address through which a peer might be reached, with how it was found
// (host, server-reflexive, peer-reflexive or relay).
#pragma once

#include "network/fNetAddress.h"

#include <cstdint>

struct fNetCandidate
{
    static constexpr uint32_t kHost = 0;
    static constexpr uint32_t kServerReflexive = 1;
    static constexpr uint32_t kPeerReflexive = 2;
    static constexpr uint32_t kRelay = 3;

    uint32_t type = 0;
    fNetAddress address;

    // "H", "SR", "PR", "R"; "I" for any other type (the names of log lines).
    static const char* TypeName(uint32_t type);
};

// The candidate pair a NAT traversal settles on.
struct fNetCandidatePair
{
    fNetCandidate local;
    fNetCandidate remote;
};
