// The instance streams of one base tree and instance kind: one dynamic per-instance buffer per
// stream (1000 records at first, replaced by an exactly sized one when a frame needs more), and
// the instanced draw of the base tree's geometry with them. Render thread only.
#pragma once

#include "render/trees/graphics/CGeometryBufferRI.h"

#include <cstdint>
#include <deque>
#include <vector>

struct TreeDrawStatistics
{
    uint32_t instances = 0;
    uint32_t drawCalls = 0;
    uint32_t lastInstanceCount = 0;
};

class CInstancingMgrf3d
{
public:
    static constexpr uint32_t kInitialInstances = 1000;

    struct Stream
    {
        uint32_t instanceCount = 0;
        CGeometryBufferRI geometry;
        bool locked = false;
    };

    // New streams up to `count`; existing ones are kept as they are.
    void ResizeStreams(uint32_t count) { streams.resize(count); }
    // Makes the stream's buffer of 1000 records and accounts it; false when the declaration's
    // size matches no layout or the device refuses.
    static bool CreateInstanceStream(CGeometryBufferRI& geometry);
    void* LockInstances(uint32_t stream, uint32_t instances);
    bool UnlockInstances(uint32_t stream, uint32_t instances);
    bool DrawInstanced(uint32_t geometryIndex, uint32_t stream, TreeDrawStatistics& stats);
    // Withdraws every stream from the accounting and releases its buffers.
    void ReleaseStreams();

    std::deque<Stream> streams;  // a deque: accounting names hold each stream's address
    std::vector<CGeometryBufferRI>* geometry = nullptr;  // the base tree's; not owned
    uint32_t recordSize = 52;
};
