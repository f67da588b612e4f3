// The managers the world's frame graph steps, kept as the world made them (every world carries the
// engine list); one whose name a later manager took is dropped.
#pragma once

#include "kestro/src/core/worlds/World.h"
#include "kestro/src/core/worlds/WorldBoneSources.h"

namespace Resource
{
class AssetPackageLoader;
}
class BoidFlockManager;
class ComponentManagerBase;
class BoneTransformComponentManager;
class BoundingVolumeComponentManager;
class CameraComponentManager;
class EngineComponentManagerStub;
class MeshPathComponentManager;
class ParticleTriggerComponentManager;
class PathFinderComponentManager;
class SpatialDatabase;
class TransformManager;
class TriggerTimerComponentManager;
class VelocityComponentManager;
class WorldVoxelTerrainTasks;
class WorldVoxelTerrainOcclusionTasks;

struct World::FrameManagers
{
    FrameManagers() = default;
    FrameManagers(const FrameManagers&) = delete;
    FrameManagers& operator=(const FrameManagers&) = delete;
    // Freed after the managers: the bone manager reads through it until it is deleted.
    ~FrameManagers() { delete boneSources; }

    TransformManager* transforms = nullptr;
    BoneTransformComponentManager* bones = nullptr;
    TriggerTimerComponentManager* timers = nullptr;
    ParticleTriggerComponentManager* particleTriggers = nullptr;
    SpatialDatabase* spatial = nullptr;
    BoidFlockManager* boids = nullptr;
    PathFinderComponentManager* pathFinder = nullptr;
    MeshPathComponentManager* meshPaths = nullptr;
    BoundingVolumeComponentManager* boundingVolumes = nullptr;
    CameraComponentManager* cameras = nullptr;
    VelocityComponentManager* velocity = nullptr;
    Resource::AssetPackageLoader* assetLoader = nullptr;
    WorldVoxelTerrainTasks* voxelTerrain = nullptr;  // null while the terrain manager is a stand-in
    WorldVoxelTerrainOcclusionTasks* voxelTerrainOcclusion = nullptr;  // likewise the occlusion manager
    WorldBoneSources* boneSources = nullptr;
    // The interface's texture manager's load task, when the application made that manager.
    ComponentManagerBase* modelUITextures = nullptr;
    void (*processModelUILoads)(void*) = nullptr;
    void* processModelUILoadsData = nullptr;
};
