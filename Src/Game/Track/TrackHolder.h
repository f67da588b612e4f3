// What the track managers need of track sections and of the holders behind Track entities. The
// section kinds and the holder's sections, selections and commits live with the section code;
// the managers only keep references, ask these questions and reset them when they go.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/refcount/fRefCounted.h"

#include <atomic>
#include <cstdint>

namespace Game::TrackLib
{
class TrackWorldServices;

class TrackSection : public fRefCounted
{
public:
    // The holder's Track entity.
    virtual EntityID GetTrackEntity() const = 0;
    // The section's state bits (0 built, 4 and 8 being edited, others committed, removed, preview).
    virtual uint32_t GetStateFlags() const = 0;
    // Only station sections have one.
    virtual void* GetEditToken() const { return nullptr; }
    // Drops what the section holds of its entities; called as it leaves the managers.
    virtual void Reset() = 0;
};
using TrackSectionRef = fRefHandle<TrackSection>;

class TrackHolder : public fRefCounted
{
public:
    static constexpr uint64_t kNoToken = ~uint64_t(0);

    // Queues the sections' entities under one request-completion token taken from services.
    virtual void Commit(TrackWorldServices& services) = 0;
    // The committed station section, or null.
    virtual TrackSection* FindStation() const = 0;
    virtual void ResetSections() = 0;

    uint64_t GetToken() const { return m_token.load(std::memory_order_acquire); }
    void SetToken(uint64_t token) { m_token.store(token, std::memory_order_release); }

private:
    std::atomic<uint64_t> m_token{kNoToken};
};
using TrackHolderRef = fRefHandle<TrackHolder>;
} // namespace Game::TrackLib
