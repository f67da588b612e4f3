// A particle instance for the renderer's tests and benchmark: one stream whose first draw record
// holds `sprites` live particles in pool blocks (their records filled from a seed), counting the
// renderer's calls. The block pool must be up while one lives.
#pragma once

#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleDrawRecord.h"
#include "render/particles/ParticleInstanceInterface.h"
#include "render/particles/ParticleJobQueue.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/ParticleStream.h"

#include <atomic>
#include <cstdint>

// An instance of one stream whose first draw record holds `sprites` particles (in pool blocks).
class FakeParticleInstance final : public ParticleInstanceInterface
{
public:
    explicit FakeParticleInstance(uint32_t sprites, uint32_t seed = 1) : m_sprites(sprites)
    {
        m_entry = {sprites, 0, 1, sprites ? 1u : 0u, 0};
        m_record.entries = &m_entry;
        m_record.entryCount = 1;
        m_record.particleTotal = sprites;
        m_record.boundsMin = fVector4(0, 0, 0, 0);
        m_record.boundsMax = fVector4(1, 1, 1, 0);
        ParticleBlock* previous = nullptr;
        for (uint32_t left = sprites; left > 0;)
        {
            ParticleBlock* b = ParticleBlockPool::Take();
            b->liveCount = left < 8 ? left : 8;
            // Any bytes but the frame indices, which name no frame (the whole texture).
            for (ParticleRecord& r : b->records)
            {
                uint8_t* bytes = reinterpret_cast<uint8_t*>(&r);
                for (uint32_t i = 0; i < sizeof r; ++i)
                    bytes[i] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
                r.frame = 0;
                r.flags &= ~ParticleFlags::kNextFrameMask;
            }
            left -= b->liveCount;
            (previous ? previous->next : m_stream.firstActive) = b;
            b->previous = previous;
            previous = b;
        }
    }
    ~FakeParticleInstance() override { m_stream.Destroy(); }

    void Step(float) override {}
    void Advance(float seconds) override { advancedBy += seconds; }
    void GatherAfterAdvance() override { gathers.fetch_add(1); }
    void QueueGather() override
    {
        ParticleJobQueue& q = ParticleJobQueues::Advance();
        if (auto* job = static_cast<ParticleAdvanceJob*>(q.Allocate()))
        {
            *job = ParticleAdvanceJob{this, 0};
            q.Commit();
        }
    }
    void QueueCollisionJobs(float) override { ++collisionSteps; }
    void UpdateMaterials() override { ++materialUpdates; }
    uint32_t CountSpriteParticles(uint32_t start, bool) const override { return start + m_sprites; }
    void AddToViews(fRenderView*, uint32_t, uint32_t) override {}
    void SetPosition(const fVector4&) override {}
    void SetRotation(const fQuaternion&) override {}
    void RequestReset() override {}
    void StartEmitting() override {}
    void Halt() override {}
    void ClearColourOverride() override {}
    void SetVelocity(const fVector4&) override {}
    void SetEmitterScale(const fVector4&) override {}
    void SetRateMultiplier(float) override {}
    void SetUniformScale(float) override {}
    void SetVariant(uint32_t) override {}
    void SetVariantByName(const SymbolHandle&) override {}
    void SetTrailEffect(const SymbolHandle&) override {}
    void SetDeathEffect(const SymbolHandle&) override {}
    void SetImpactEffect(const SymbolHandle&) override {}
    void SetColourOverride(uint32_t, uint32_t) override {}
    void SetViewlessFirstParticle(uint32_t first) override { viewlessFirst = first; }
    void SetDrawParameters(ParticleDrawParameters*) override {}
    ParticleStream* Streams() override { return &m_stream; }
    const ParticleFrameEntry* TextureFrames() const override { return frames; }
    ParticleDrawRecord* DrawRecords() override { return &m_record; }
    uint32_t DrawRecordCount() const override { return 1; }
    float UniformScale() const override { return 1.0f; }
    bool LocalSpace() const override { return localSpace; }
    fQuaternion Rotation() const override { return rotation; }
    const ParticleEffectDef* Effect() const override { return effect; }
    fMaterial* SlotMaterial(uint32_t slot) const override { return slot < 3 ? materials[slot] : nullptr; }
    fVector4 Position() const override { return position; }

    const ParticleDrawEntry& Entry() const { return m_entry; }
    ParticleDrawEntry& MutableEntry() { return m_entry; }
    ParticleDrawRecord& Record() { return m_record; }
    // Particle i of the first stream (blocks of eight in order).
    ParticleRecord& Particle(uint32_t i)
    {
        ParticleBlock* b = m_stream.firstActive;
        for (uint32_t n = i / ParticleBlock::kRecords; n > 0; --n)
            b = b->next;
        return b->records[i % ParticleBlock::kRecords];
    }

    // What the draws read: the effect (its texture decides whether the instance draws), the slot
    // materials (not owned) and the placement of a local-space instance.
    const ParticleEffectDef* effect = nullptr;
    // The effect's texture frame table (the effect's directory counts its entries); none by default.
    const ParticleFrameEntry* frames = nullptr;
    fMaterial* materials[3] = {};
    bool localSpace = false;
    fQuaternion rotation = fQuaternion::Identity();
    fVector4 position{0.0f, 0.0f, 0.0f, 1.0f};

    float advancedBy = 0.0f;
    std::atomic<uint32_t> gathers{0};
    uint32_t materialUpdates = 0;
    uint32_t collisionSteps = 0;
    uint32_t viewlessFirst = ~0u;

private:
    uint32_t m_sprites;
    ParticleStream m_stream;
    ParticleDrawEntry m_entry;
    ParticleDrawRecord m_record;
};

