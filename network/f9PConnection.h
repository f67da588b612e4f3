// f9PConnection: one client of the file server: its socket, negotiated message size and fids.
// The receiving side reads the socket and the message size; everything else is the frame
// thread's. A request of the connection is always queued before the connection's close.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "network/fNetCore.h"

#include <atomic>
#include <cstdint>

class f9PNode;

struct f9PFid
{
    f9PNode* node = nullptr;  // holds one reference
    uint64_t serverWords[2] = {0, 0};
    uint32_t serverWord = 0;
    int32_t openMode = -1;  // -1: not open
};

struct f9PConnection
{
    static constexpr uint32_t kMaxMessageSize = 8192;

    f9PConnection(fNetSocket s, uint32_t id) : socket(s), connectionId(id) {}

    fNetSocket socket;
    // The transport's id for the connection (0 when it has none).
    uint32_t connectionId;
    // Bytes a request may take; the receiving side refuses longer ones before reading them.
    std::atomic<uint32_t> messageSize{kMaxMessageSize};
    uint32_t versionWord = 0;
    fStringA text;
    fHashMap<uint32_t, f9PFid> fids;
    // Set once the server has shut the socket; no answer is sent after it.
    bool closed = false;
};

struct f9PRequest
{
    f9PConnection* connection = nullptr;
    uint8_t type = 0;
    uint16_t tag = 0;
    uint8_t* body = nullptr;  // engine block, freed once answered
    uint32_t bodyLength = 0;

    // A request with a copy of the body; null without memory.
    static f9PRequest* Make(f9PConnection* connection, uint8_t type, uint16_t tag, const uint8_t* body,
                            uint32_t bodyLength);
    static void Free(f9PRequest* request);
    void FreeBody();
};
