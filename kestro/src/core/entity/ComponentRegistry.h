// Case-insensitive registries of component names and feature names. Ids are handed out in
// registration order from 0 and never change; registries are filled during world set-up and only
// read afterwards (no lock).
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class ComponentRegistry
{
public:
    static constexpr uint32_t kInvalidId = 0xFFFFFFFFu;

    // limit: ids must stay below it (256 for components, 128 for features: the mask sizes).
    explicit ComponentRegistry(uint32_t limit) : m_limit(limit) {}
    ComponentRegistry(const ComponentRegistry&) = delete;
    ComponentRegistry& operator=(const ComponentRegistry&) = delete;

    // The name's id, or -1 when it was never registered. Letter case does not matter.
    int32_t FindIdByName(const fStringA& name) const;
    // The same without making a string: for queue calls that name components by C string.
    int32_t FindIdByName(const char* name) const;
    // Hands out the next id for a name that is not registered yet. A name that the map already
    // holds keeps its first id in the map but still uses up an id, so callers find first.
    // Refused (kInvalidId, logged) when the id would not fit the masks.
    uint32_t Register(const fStringA& name);
    // Find, and register when absent; kInvalidId only when the registry is full.
    uint32_t FindOrRegister(const fStringA& name);

    uint32_t Count() const { return m_nextId; }
    uint32_t Limit() const { return m_limit; }
    const fStringA& NameOf(uint32_t id) const { return m_names[id]; }
    // The names of a mask's set bits in id order, ',' between; "-" for none (for logs).
    template <class Mask>
    fStringA NamesOf(const Mask& mask) const
    {
        fStringA out;
        for (uint32_t i = 0; i < Count(); ++i)
            if (mask.Test(i))
            {
                if (!out.IsEmpty())
                    out.AppendChars(",", 1);
                out.Append(NameOf(i));
            }
        return out.IsEmpty() ? fStringA("-") : out;
    }

    // Named lookups of engine components; -1 when the game registered no such component.
    int32_t FindEntityNameID() const { return FindIdByName("EntityName"); }
    int32_t FindTransformID() const { return FindIdByName("Transform"); }
    int32_t FindTrackID() const { return FindIdByName("Track"); }
    int32_t FindBoundingVolumeID() const { return FindIdByName("BoundingVolume"); }
    int32_t FindAudioEmitterID() const { return FindIdByName("AudioEmitter"); }
    int32_t FindVelocityID() const { return FindIdByName("Velocity"); }
    int32_t FindMotionGraphID() const { return FindIdByName("MotionGraph"); }
    int32_t FindAnimationDataStreamsID() const { return FindIdByName("AnimationDataStreams"); }
    int32_t FindSoundBoxID() const { return FindIdByName("SoundBox"); }
    int32_t FindGuestsOnRideAudioID() const { return FindIdByName("GuestsOnRideAudio"); }

private:
    uint32_t m_nextId = 0;
    uint32_t m_limit;
    fArray<fStringA> m_names;
    fTreeMap<fStringA, uint32_t, fStringNoCaseLess> m_ids;
};

// The pair that the application hands to every world.
struct ComponentRegistries
{
    static constexpr uint32_t kMaxComponents = 256;
    static constexpr uint32_t kMaxFeatures = 128;

    ComponentRegistry components{kMaxComponents};
    ComponentRegistry features{kMaxFeatures};
};
