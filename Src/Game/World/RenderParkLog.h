// The render side's park log line: the world's render objects and handles, the records of each
// render kind, its bounding volumes, how many of them the render subset (2) sees after the last
// visibility pass, which placed pieces it sees and culls, and the interface colours the scene
// graph applied and its hidden objects.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"
#include "render/models/RenderObjectFrame.h"
#include "render/views/SceneGraphBackend.h"

#include <atomic>

class BoundingVolumeComponentManager;
class VelocityComponentManager;

namespace Game
{
class RenderParkLog final : public ParkAreaLog, public SceneParameterListener
{
public:
    // Not owned; outlive the registration (null: none).
    RenderParkLog(const BoundingVolumeComponentManager* volumes, const VelocityComponentManager* velocities)
        : m_volumes(volumes), m_velocities(velocities)
    {
    }
    RenderParkLog(RenderParkLog&& other) noexcept : m_volumes(other.m_volumes), m_velocities(other.m_velocities) {}
    // "render: objects N (handles H), render side R, by kind <name> N, ...; bounding volumes B,
    // visible for subset 2 from ParkCamera V; pieces seen <ids>, culled <ids>; ui colours C0 C1 C2 C3,
    // hidden N; occlusion tiles sent T, model set models M; terrain surfaces S, skirt surfaces K, terrain groups
    // G, decal surfaces D, decal groups E, skirt textures X, texture arrays A, terrain draws W; ...; ..., surface draws S, path surface
    // draws P; views V WxH targets T updated U camera moves
    // C, ..., lights bound L; velocities N, listed L, posts P".
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;

    // The scene graph's parameter changes (render thread): the interface colours are kept.
    bool ReadyForParameters() override { return true; }
    void ApplyParameter(const fRenderParameter& parameter) override;

private:
    // The terrain's render fields: occlusion tiles sent, models of the loaded model sets, the
    // terrains' surfaces by kind, their draw groups, the decal surfaces, the skirt textures bound,
    // the texture arrays built and the draws of the last frame drawn.
    static void AppendTerrainRenderFields(const GameWorld& world, fStringA& line);
    // The extrusion records and surface ranges of the last frame, and the model batches and
    // instances the world's model slot submitted.
    static void AppendModelDrawFields(const SceneGraphBackend* backend, fStringA& line);
    // The atlas renderer's instanced draws of models and extrusion pieces in the last frame drawn.
    static void AppendAtlasDrawFields(const SceneGraphBackend* backend, fStringA& line);
    // The camera views: their count, each one's size and declared targets, and the lights bound.
    static void AppendViewFields(const SceneGraphBackend* backend, fStringA& line);

    const BoundingVolumeComponentManager* m_volumes;
    const VelocityComponentManager* m_velocities;
    std::atomic<uint32_t> m_uiColours[4] = {};
    // The draw sums as the last line read them (main thread, where the lines are written).
    struct KindDrawSums
    {
        uint64_t terrain = 0, decals = 0, paths = 0;
    };
    mutable RenderObjectDrawSums m_lastSums;
    mutable KindDrawSums m_lastKinds;
};
} // namespace Game
