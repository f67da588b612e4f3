// The effect pool of a device: reads effect files (chunk streams of shaders, effect definitions
// and deflate-compressed sub-streams), keeps the pool-wide parameters in their 65536-byte bank,
// the per-thread technique index and generation counters, the list of live instances and the
// table that folds instances with equal contents. Loading and shutdown run on one thread at a
// time; a damaged chunk makes no effect and ends the load.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "render/device/f3dxEffect.h"

#include <atomic>
#include <cstdint>
#include <vector>

class fBinaryStream;
class f3dDevice;

class f3dxEffectPool
{
public:
    static constexpr uint32_t kPoolBankBytes = 65536;
    // Deflate chunks inside deflate chunks are read this deep at most.
    static constexpr uint32_t kMaxNesting = 8;
    // An effect file's inflated streams and chunks are at most this large.
    static constexpr uint32_t kMaxChunkBytes = 64u << 20;

    explicit f3dxEffectPool(f3dDevice* device);

    // Reads chunks until the stream ends; appends the default instance (one reference) of every
    // effect chunk to `out` in stream order. With firstOnly it returns after the first deflate or
    // effect chunk. False when a chunk was damaged, unknown or refers to a shader it lacks;
    // effects read before it stay in `out`.
    bool Load(fBinaryStream& stream, fArray<f3dxEffect*>& out, bool firstOnly);
    // The file through the file system; true when it opened, whatever its contents (damage is logged).
    bool LoadFile(const char* path, fArray<f3dxEffect*>& out);

    // The canonical instance for the effect's definition and contents; carries the caller's reference.
    f3dxEffect* InternEffect(f3dxEffect* effect);

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // The last release shuts the pool down and frees it.
    void Release();

    f3dDevice* Device() const { return m_device; }
    ShaderGlobalParams* Bank() const { return m_bank; }
    uint32_t OwnerSlot() const { return m_ownerSlot; }
    uint32_t BankBytesUsed() const { return m_used; }
    uint32_t InternedCount() const { return m_internCount; }
    uint32_t InstanceCount() const;
    f3dxEffectParam* FindPoolParameter(uint16_t symbol) const;
    uint32_t PoolParameterCount() const { return uint32_t(m_params.size()); }

    // Per thread slot: the technique a caller draws with, and the generation counters.
    struct SlotState
    {
        int32_t technique = 0;
        int32_t stateGeneration = 0;
        int32_t samplerGeneration = 0;
    };
    SlotState& Slot(uint32_t slot) { return m_slots[slot]; }
    // The calling thread's technique index.
    void SetTechnique(int32_t index);

private:
    friend class f3dxEffect;
    friend struct f3dxEffectBuilder;
    ~f3dxEffectPool();
    void Shutdown();
    void LinkInstance(f3dxEffect* effect);
    void UnlinkInstance(f3dxEffect* effect);
    void Unintern(f3dxEffect* effect);
    bool LoadLevel(fBinaryStream& stream, fArray<f3dxEffect*>& out, bool firstOnly, uint32_t depth);

    f3dDevice* m_device;
    f3dxEffect* m_first = nullptr;
    f3dxEffect* m_last = nullptr;
    std::vector<f3dxEffectParam*> m_params;  // pool parameters, sorted by symbol
    uint32_t m_used = 0;
    uint32_t m_capacity = kPoolBankBytes;
    std::vector<f3dxEffect*> m_buckets;
    uint32_t m_internCount = 0;
    std::atomic<uint32_t> m_refs{1};
    ShaderGlobalParams* m_bank = nullptr;
    SlotState m_slots[ThreadSlot::kSlotCount];
    uint32_t m_ownerSlot = 0;
    // The kind of every word of the pool bank (what effects store or read there) and the words
    // that start objects, released at shutdown.
    std::vector<uint8_t> m_kinds;
    std::vector<f3dxObjectSlot> m_objects;
};
