// The managers the world's frame graph steps, kept as the world made them (every world carries the
// engine list); one whose name a later manager took is dropped.
#pragma once

#include "kestro/src/core/worlds/World.h"

namespace Resource
{
class AssetPackageLoader;
}
class BoidFlockManager;
class BoneTransformComponentManager;
class EngineComponentManagerStub;
class PathFinderComponentManager;
class SpatialDatabase;
class TransformManager;
class TriggerTimerComponentManager;

struct World::FrameManagers
{
    TransformManager* transforms = nullptr;
    BoneTransformComponentManager* bones = nullptr;
    TriggerTimerComponentManager* timers = nullptr;
    SpatialDatabase* spatial = nullptr;
    BoidFlockManager* boids = nullptr;
    PathFinderComponentManager* pathFinder = nullptr;
    EngineComponentManagerStub* boundingVolumes = nullptr;
    Resource::AssetPackageLoader* assetLoader = nullptr;
};
