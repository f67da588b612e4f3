// Characters in the crowd: one row per motion-graph particle, with the guest riding it, the guest's
// motion-graph variables and the particle's facing. Joining hangs the guest under the particle;
// every frame the facing turns smoothly toward the walking velocity, the particle's orientation
// follows it and the walking speed drives the animation's playback. The base of the crowd's
// motion-graph locomotion manager, which fills the rows' velocities and positions each frame.
#pragma once

#include "Src/Game/Guests/GuestMotionGraphs.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

class ComponentManagerBase;
class ComponentManagerSet;
class TransformManager;

namespace Game::Guests
{
class GuestLogicalComponentManager;

struct CrowdCharacterRow
{
    float speedSquared = 0.0f;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float velocity[2] = {0.0f, 0.0f};       ///< (x, z) [m/s]
    float facing[2] = {0.0f, 1.0f};         ///< (x, z), unit
    float initialFacing[2] = {0.0f, 1.0f};  ///< (x, z), unit
    EntityID guest = 0;
    uint32_t transformIndex = 0xFFFFFFFFu;
    MotionGraphVariables* variables = nullptr;
    MotionGraphVariableHandle playbackSpeedVariable;
};

class CrowdCharacterSet
{
public:
    // Facing turn rate: the slerp fraction per second of frame time.
    static constexpr float kTurnRate = 2.25f;

    CrowdCharacterSet() = default;
    virtual ~CrowdCharacterSet() = default;
    CrowdCharacterSet(const CrowdCharacterSet&) = delete;
    CrowdCharacterSet& operator=(const CrowdCharacterSet&) = delete;

    // Takes the Transform, AssetPackageProvider and GuestLogical managers from the set; the
    // motion graphs come from SetMotionGraphs.
    virtual void BindManagers(ComponentManagerSet& managers);
    virtual bool AddCharacters(EntityID particle);
    virtual void RemoveCharacters(const fLiteArray<EntityID>& particles);
    virtual void OnCharactersActivated() {}
    virtual void OnCharactersDeactivated() {}
    virtual void OnCharactersReset() {}
    virtual bool AttachGuest(EntityID particle, EntityID guest);
    virtual bool DetachGuest(EntityID particle);
    void UpdateCharacters(float t);

    // Interpolation of two unit 2D directions (x, z) by t in [0, 1].
    static void SlerpDirection(const float a[2], const float b[2], float t, float out[2]);

    void SetManagers(TransformManager* transforms, GuestLogicalComponentManager* guestLogical,
                     MotionGraphVariableSource* motionGraphs)
    {
        m_transforms = transforms;
        m_guestLogical = guestLogical;
        m_motionGraphs = motionGraphs;
    }
    void SetMotionGraphs(MotionGraphVariableSource* motionGraphs) { m_motionGraphs = motionGraphs; }

    CrowdCharacterRow* FindRow(EntityID particle);
    uint64_t RowCount() const { return m_rows.size(); }

protected:
    std::vector<CrowdCharacterRow> m_rows;
    std::vector<EntityID> m_rowParticles;
    std::unordered_map<EntityID, uint32_t> m_rowOf;
    TransformManager* m_transforms = nullptr;
    ComponentManagerBase* m_assetPackageProvider = nullptr;
    GuestLogicalComponentManager* m_guestLogical = nullptr;
    MotionGraphVariableSource* m_motionGraphs = nullptr;

private:
    void ForwardOf(EntityID particle, float out[2]) const;
};
} // namespace Game::Guests
