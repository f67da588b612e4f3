// What the park bounds use of the voxel terrain: a terrain's decal system behind its region-list
// lock and the lookup from a terrain entity to its terrain. A decal material carries up to two
// material parameter binders. The terrain side owns the real implementations; tests record
// through them.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "render/core/material/fMaterialBinders.h"

#include <cstdint>

class fTaskMutex;

// A decal outline edge: a cubic from `start` through two control points to the next edge's start.
struct TerrainDecalEdge
{
    float start[2];     // x, z
    float control1[2];
    float control2[2];
};

// A decal's material: an interned material name and up to two parameter objects. The decal
// system takes its own references to what it keeps.
struct TerrainDecalMaterial
{
    SymbolHandle name;
    fMaterialParameterBinder* first = nullptr;
    fMaterialParameterBinder* second = nullptr;
};

// The terrain's decal system. Both calls require the terrain's region-list lock.
class VoxelTerrainDecalSystem
{
public:
    virtual int64_t AddDecal(const TerrainDecalEdge* edges, uint32_t edgeCount, const TerrainDecalMaterial& material,
                             float lowest, float highest) = 0;
    virtual void RemoveDecal(int64_t key) = 0;

protected:
    ~VoxelTerrainDecalSystem() = default;
};

// One voxel terrain as the park bounds see it. The region-list lock is a fiber mutex that terrain
// workers hold while they walk the regions: a waiter parks its fiber, never its thread.
class ParkBoundsTerrain
{
public:
    virtual fTaskMutex& RegionListLock() = 0;
    virtual VoxelTerrainDecalSystem& DecalSystem() = 0;
    // The gradient of the terrain's smooth iso value at a point in metres (not normalised); false
    // for a terrain without a voxel grid.
    virtual bool SmoothIsoGradient(const float point[3], float gradient[3])
    {
        (void)point;
        (void)gradient;
        return false;
    }

protected:
    ~ParkBoundsTerrain() = default;
};

// The world's voxel terrain manager: the terrain of a terrain entity, or null.
class ParkTerrainLookup
{
public:
    virtual ParkBoundsTerrain* GetVoxelTerrain(EntityID entity) = 0;

protected:
    ~ParkTerrainLookup() = default;
};
