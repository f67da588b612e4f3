// The records of a flock: its boids, neighbour grid, probes and the values from its specification.
// Invariant: `LandingBoids` holds indices of boids whose state is not Flying; a flock's probe set
// is only touched by its probe task between IssueProbes and the flock's next step.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "simulation/physics/RayProbe.h"

#include <cstdint>

enum BoidFlockType : uint8_t
{
    Bird = 0,
    Fish = 1,
    Insect = 2,
};

enum BoidState : uint32_t
{
    Flying = 0,
    Landing = 1,
    Landed = 2,
    TakingOff = 3,
};

struct Boid
{
    uint32_t GridNext = 0, GridPrev = 0;
    EntityID Entity = 0;
    int32_t AnimationInstance = -1;
    float Speed = 0.0f;
    BoidState State = Flying;
    float Timer = 0.0f;
    fVector4 LandingPoint = fVector4(0.0f, 0.0f, 0.0f, 0.0f);
    fVector4 LandingNormal = fVector4(0.0f, 0.0f, 0.0f, 0.0f);
    uint8_t Gliding = 0;
    uint8_t HasNeighbours = 0;
    float LastAnimationProportion = 0.0f;
};

// Cells hold circular lists of boid indices; heads live past the boids (index boidCount + cell).
struct BoidGrid
{
    fVector3 Origin = fVector3(0.0f, 0.0f, 0.0f);
    float RadiusSq = 0.0f;
    fVector3 CellSize = fVector3(0.0f, 0.0f, 0.0f);
    fVector3 MaxCellIndex = fVector3(0.0f, 0.0f, 0.0f);
    uint64_t CellsX = 0, CellsY = 0, CellsZ = 0, CellsXY = 0, CellCount = 0;
    // The boids sorted by cell, each cell's boids in boid order (the order tail-appended cell
    // lists give): cell c holds Order[CellStart[c] .. CellStart[c + 1]), with their positions
    // beside them in OrderPositions so a search reads each row of cells as one run. A boid keeps
    // its cell until the next rebuild, but its position there follows it as the step moves it.
    fArray<uint32_t> CellStart;  // CellCount + 1
    fArray<uint32_t> Order;
    fArray<fVector4> OrderPositions;
    fArray<uint32_t> CellOf;  // per boid, kNone when it has no position
    fArray<uint32_t> SlotOf;  // per boid, its place in Order (kNone when it has none)
};

// Probe records, results and the task that runs them. Owned by the flock while it can be reached,
// then by the manager's retired list until its task has finished.
struct BoidProbeSet
{
    fArray<fPhysics::RayProbe> Probes;
    fArray<fPhysics::ProbeResult> Results;
    TaskCounter Counter;
    TaskRecord Task;
    fPhysics::ProbeRunner* Runner = nullptr;
    uint64_t InFlight = 0;
};

struct BoidFlockData
{
    ~BoidFlockData();

    fArray<Boid> Boids;
    fArray<EntityID> Neighbours;
    fArray<uint32_t> LandingBoids;
    BoidGrid Grid;
    fVector4 FlockPosition = fVector4(0.0f, 0.0f, 0.0f, 0.0f);
    fVector4 FlockOrientation = fVector4(0.0f, 0.0f, 0.0f, 1.0f);
    float ProbeRate = 0.0f;
    BoidProbeSet* ProbeData = nullptr;
    float ProbeAccumulator = 0.0f;
    float ProbesPerFrame = 0.0f;
    uint64_t ProbeCapacity = 0;
    uint64_t ProbesInFlight = 0;
    uint64_t ProbeStart = 0;
    fArray<fVector4> Avoidance;
    uint8_t UseProbes = 0;
    uint32_t ProbeLayers = 0;
    uint32_t LandingLayers = 0;
    fVector3 Extents = fVector3(0.0f, 0.0f, 0.0f);
    float NeighbourDistanceSq = 0.0f;
    float GlideAngle = 0.0f;
    float MaxSpeed = 0.0f;
    float SeparationStrength = 0.2f;
    float Acceleration = 0.0f;
    float MaxTurnRate = 0.0f;
    float ContainWeight = 0.0f, SeparationWeight = 0.0f, AlignmentWeight = 0.0f, CohesionWeight = 0.0f;
    uint16_t MaxLanded = 0;
    float LandingHeight = 0.0f;
    uint8_t UseGrid = 0;
    uint16_t GridCellTarget = 0;
    fStringA FlyAnimation, GlideAnimation, LandAnimation, LandedAnimation, TakeOffAnimation;
};

// The component's specification record.
struct BoidFlockSpec
{
    const char* BoidPrefab;
    const char* FlyAnimation;
    const char* GlideAnimation;
    const char* LandAnimation;
    const char* LandedAnimation;
    const char* TakeOffAnimation;
    float Extents[3];
    uint16_t BoidCount;
    uint16_t MaxLanded;
    uint8_t Type;
    float NeighbourDistanceSq, GlideAngle, MaxSpeed, Acceleration, MaxTurnRate, ContainWeight, SeparationWeight,
        AlignmentWeight, CohesionWeight, ProbeRate, LandingHeight;
    const char* const* ProbeLayerNames;
    uint64_t ProbeLayerCount;
    const char* const* LandingLayerNames;
    uint64_t LandingLayerCount;
    uint8_t UseProbes;
    uint8_t UseGrid;
    uint16_t GridCellTarget;
};
static_assert(sizeof(BoidFlockSpec) == 152, "the specification record is 152 bytes");
