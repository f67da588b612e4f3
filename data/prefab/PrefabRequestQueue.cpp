// Chunks of the queue nodes: each chunk doubles the last one's node count, up to 256 nodes.
#include "data/prefab/PrefabRequestQueue.h"

#include "kestro/src/core/memory/fMemory.h"

namespace Prefabs
{
namespace
{
// Only the first word, the link to the next chunk, is used; the full 16 bytes keep the nodes on
// the chunk's 16-byte alignment.
constexpr size_t kChunkHeaderBytes = 16;
constexpr size_t kMostChunkNodes = 256;
} // namespace

PrefabQueueNodes::~PrefabQueueNodes()
{
    while (m_chunks)
    {
        void* next = *static_cast<void**>(m_chunks);
        MemFree(m_chunks);
        m_chunks = next;
    }
}

void* PrefabQueueNodes::AllocSlow(size_t size)
{
    // The first request fixes the node size for good, rounded up to a multiple of 16, so 40
    // becomes 48; a larger request later gets null.
    if (m_nodeBytes == 0)
        m_nodeBytes = (size + 15) & ~size_t(15);
    if (size > m_nodeBytes)
        return nullptr;
    if (m_next == m_end)
    {
        char* chunk = static_cast<char*>(MemAllocAligned(16, kChunkHeaderBytes + m_chunkNodes * m_nodeBytes));
        if (!chunk)
            return nullptr;
        *reinterpret_cast<void**>(chunk) = m_chunks;
        m_chunks = chunk;
        m_next = chunk + kChunkHeaderBytes;
        m_end = m_next + m_chunkNodes * m_nodeBytes;
        // Raised only after m_end is computed from the old count.
        if (m_chunkNodes < kMostChunkNodes)
            m_chunkNodes *= 2;
    }
    void* node = m_next;
    m_next += m_nodeBytes;
    return node;
}
} // namespace Prefabs
