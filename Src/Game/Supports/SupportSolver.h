// The support solver: how one support stands under a carried point. It probes the ground below,
// mounts the top, picks a piece type by height and orientation class or drops a column, and
// emits tube segments, placed models and brace nodes into a support build.
// It touches only its own build; the world is reached through read-only queries.
#pragma once

#include "Src/Game/Supports/BoundsTree.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cstdint>
#include <vector>

namespace Game::Supports
{
class RuntimeSupportSet;

// Shape categories a column or brace may not pass through.
constexpr uint32_t kSupportBlockingShapes = 0x221;
constexpr float kSupportProbeLength = 1000.0f;
// Brace nodes one column may carry; a spacing that would give more gives none.
constexpr uint32_t kSupportMaxColumnNodes = 65536;

// What the solver asks of the world: a terrain ray (distance along a unit direction, -1 for no
// hit within length) and a capsule test against the spatial database's shapes of a mask.
class SupportWorldQueries
{
public:
    virtual float RayCastTerrain(const fVector3& origin, const fVector3& direction, float length) const = 0;
    virtual bool CapsuleHitsShapes(const fVector3& from, const fVector3& to, float radius, uint32_t mask) const = 0;

protected:
    ~SupportWorldQueries() = default;
};

struct SupportSegmentFrame
{
    fVector3 axis1, axis2, direction, point;  // point lane 3 = 1
};

struct SupportSegment
{
    int64_t tube;
    SupportSegmentFrame start, end;
};

struct SupportModelPlacement
{
    int64_t model;
    fQuaternion orientation;
    fVector3 position;  // lane 3 = 1
};

struct SupportBraceNodeOut
{
    int64_t columnType;
    fQuaternion orientation;
    fVector3 position;  // lane 3 = 1
};

struct SupportBuild
{
    std::vector<SupportSegment> segments;
    std::vector<SupportModelPlacement> models;
    std::vector<SupportBraceNodeOut> braceNodes;
    BoundsTreeBox bounds = BoundsTreeBox::Empty();

    void Clear();
    void AddSegment(int64_t tube, const fVector3& from, const fVector3& to, const fVector3& upHint,
                    const fVector3& startCut, const fVector3& endCut);
    void AddModel(int64_t model, const fQuaternion& orientation, const fVector3& position);
};

// Rotation rows from an up direction and a right guide: forward = |right x up|, right = up x forward.
fRotation SupportFromUpAndRight(const fVector3& up, const fVector3& rightGuide);
fRotation SupportRotationOf(const fQuaternion& q);
fQuaternion SupportQuaternionOf(const fRotation& r);
// acos by the odd polynomial of asin, as the solver's bend test measures it.
float SupportArcCos(float x);

class SupportSolver
{
public:
    SupportSolver(const SupportWorldQueries& world, const RuntimeSupportSet& set, SupportBuild& build)
        : m_world(world), m_set(set), m_build(build)
    {
    }

    // True when the support could be built; a false result leaves what was emitted before the
    // failing step.
    bool Solve(const fTransformQ& transform, const fVector3& curvature);

private:
    struct Frame
    {
        fRotation rotation;
        fVector3 position;
    };
    struct Lengths
    {
        size_t segments, models, nodes;
    };

    Lengths Note() const;
    void CutBack(const Lengths& lengths);
    bool MountTop(const fVector3& wantedUp, const fVector3& referenceAxis, float ground);
    bool PlacePieceType(uint32_t index);
    bool DropLeg(const Frame& from, int32_t columnType, int startCap, const fVector3& startCut);
    bool AddColumn(int32_t columnType, const fVector3& top, const fVector3& bottom, int startCap, int endCap,
                   const fVector3& startCut, const fVector3& endCut, const fVector3& upHint, float lowerMargin,
                   float upperMargin);
    void AddCap(int32_t columnType, int kind, const fVector3& at, const fVector3& direction);
    bool AddLeaningStrut();
    float FooterLift() const;

    const SupportWorldQueries& m_world;
    const RuntimeSupportSet& m_set;
    SupportBuild& m_build;
    Frame m_support{};
};
} // namespace Game::Supports
