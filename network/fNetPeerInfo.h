// fNetPeerInfo: one peer of the rendezvous server's list, as the server last described it.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "network/fNetAddress.h"

#include <cstdint>

struct fNetPeerInfo
{
    uint32_t peerId = 0;
    uint32_t peerKind = 0;
    fArray<fNetAddress> addresses;
    fStringA name;
};
