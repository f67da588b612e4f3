// fNetEvent: one event of a connection transport, drained by the network manager each frame.
#pragma once

#include <cstdint>

struct fNetMessage;

struct fNetEvent
{
    // Kinds 0 and 1: a connection appeared; 4, 5, 6: it closed; 7: it was removed; 8: a message
    // arrived (message set; whoever finishes with it frees it). Other kinds are ignored.
    static constexpr int32_t kConnected = 0;
    static constexpr int32_t kAccepted = 1;
    static constexpr int32_t kClosedByPeer = 4;
    static constexpr int32_t kClosedLocally = 5;
    static constexpr int32_t kClosedOnError = 6;
    static constexpr int32_t kRemoved = 7;
    static constexpr int32_t kMessage = 8;

    int32_t kind = -1;
    uint32_t connectionId = 0;
    fNetMessage* message = nullptr;
};
