// Composite move objects: children moved rigidly by their relative transforms, frames taken from a
// local grid or from the children's centre.
#include "Src/Game/Editors/CompositeMoveObject.h"

#include "Src/Game/Editors/UndoOperationsHierarchy.h"
#include "scripting/game/LocalGrid.h"
#include "scripting/game/PlacementMaths.h"

#include <cfloat>
#include <cmath>

namespace Game::Editors
{
namespace M = PlacementLib::Maths;

namespace
{
fVector3 Min3(const fVector3& a, const fVector3& b)
{
    return M::V3(std::fmin(a[0], b[0]), std::fmin(a[1], b[1]), std::fmin(a[2], b[2]));
}
fVector3 Max3(const fVector3& a, const fVector3& b)
{
    return M::V3(std::fmax(a[0], b[0]), std::fmax(a[1], b[1]), std::fmax(a[2], b[2]));
}
fVector3 Div3(const fVector3& a, const fVector3& b) { return M::V3(a[0] / b[0], a[1] / b[1], a[2] / b[2]); }
fVector3 Mul3(const fVector3& a, const fVector3& b) { return M::V3(a[0] * b[0], a[1] * b[1], a[2] * b[2]); }
fVector3 Floor3(const fVector3& a, float bias)
{
    return M::V3(M::Floor(a[0] + bias), M::Floor(a[1] + bias), M::Floor(a[2] + bias));
}
fVector3 Ceil3(const fVector3& a, float bias) { return M::V3(M::Ceil(a[0] + bias), M::Ceil(a[1] + bias), M::Ceil(a[2] + bias)); }
} // namespace

CompositeMoveObject::CompositeMoveObject(UndoOperationsHierarchy* hierarchy) : m_hierarchy(hierarchy) {}

// The inverse of what SetTransform applies: the child's pose as seen from the composite's frame.
// With the frame at (10, 0, 0) unrotated, a child at (12, 0, 0) is recorded at (2, 0, 0). Has to
// run again whenever the frame changes without the children moving along.
void CompositeMoveObject::RecordRelativeTransform(Child& child) const
{
    const fTransformQ t = child.object->GetTransform();
    child.relativeRotation = M::Mul(M::Conjugate(m_rotation), t.orientation);
    child.relativePosition = M::RotateInverse(m_rotation, M::Sub(t.position, m_position));
}

void CompositeMoveObject::RecordRelativeTransforms()
{
    for (uint64_t i = 0; i < m_children.Count(); ++i)
        RecordRelativeTransform(m_children[i]);
}

void CompositeMoveObject::AddChild(MoveObjectBase* child)
{
    if (!child)
        return;
    Child entry;
    entry.object = fRefHandle<MoveObjectBase>(child);
    entry.isGridChild = child->GetGridAlignmentStyle() != 3;
    // Taken against the frame as it is now; CentreOnChildren and FitToLocalGrid record it anew
    // once they have set theirs.
    RecordRelativeTransform(entry);
    m_children.PushBack(std::move(entry));
    child->SetInComposite(true);
}

// Moves the frame, not the children: children at x 0 and 6 put it at 3 with offsets -3 and 3. Size
// and building group stay as they were. The early return for an empty set also keeps the mean from
// dividing by zero.
void CompositeMoveObject::CentreOnChildren()
{
    if (m_children.Count() == 0)
        return;
    m_hasGridChildren = false;
    m_gridCellSize = M::V3(FLT_MAX, FLT_MAX, FLT_MAX);
    m_rotation = fQuaternion::Identity();
    fVector3 sum = M::V3(0.0f, 0.0f, 0.0f);
    for (uint64_t i = 0; i < m_children.Count(); ++i)
        sum = M::Add(sum, m_children[i].object->GetTransform().position);
    m_position = M::Scale(sum, 1.0f / float(m_children.Count()));
    RecordRelativeTransforms();
}

void CompositeMoveObject::FitToLocalGrid(const PlacementLib::LocalGrid& grid)
{
    // A set whose pieces were all deleted leaves nothing to measure: keep group, frame and size.
    if (m_children.Count() == 0)
        return;
    m_hasGridChildren = false;
    m_gridCellSize = M::V3(FLT_MAX, FLT_MAX, FLT_MAX);
    m_buildingGroup = m_children[0].object->GetBuildingGroup();
    // This pass has to finish first, because the measuring below counts children off the grid only
    // when there are no grid children at all.
    for (uint64_t i = 0; i < m_children.Count(); ++i)
        if (m_children[i].isGridChild)
        {
            m_gridCellSize = Min3(m_gridCellSize, m_children[i].object->GetGridCellSize());
            m_hasGridChildren = true;
        }

    const fVector3 cell = M::V3(grid.cellSize[0], grid.cellSize[1], grid.cellSize[2]);
    // A cell size of 0 on some axis would divide by zero below; frame and size then stay as they
    // are.
    if (cell[0] > 0.0f && cell[1] > 0.0f && cell[2] > 0.0f)
    {
        fVector3 lo = M::V3(FLT_MAX, FLT_MAX, FLT_MAX);
        fVector3 hi = M::V3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        constexpr float kTolerance = 1.0f / 32.0f;
        for (uint64_t i = 0; i < m_children.Count(); ++i)
        {
            const Child& child = m_children[i];
            const fTransformQ t = child.object->GetTransform();
            if (child.isGridChild)
            {
                const fVector3 h = M::Scale(child.object->GetSize(), 0.5f);
                // Two opposite corners of the piece. Its rotation can swap which one is lower
                // along an axis, hence the Min3 and Max3 below.
                const fVector3 c0 = grid.ToGridSpace(M::Add(t.position, M::Rotate(t.orientation, h)));
                const fVector3 c1 = grid.ToGridSpace(M::Sub(t.position, M::Rotate(t.orientation, h)));
                // The tolerance, in cells, absorbs rounding at cell borders: a low corner at 2.99
                // gives 3 and not 2, a high corner at 5.01 gives 5 and not 6.
                lo = Min3(lo, Floor3(Div3(Min3(c0, c1), cell), kTolerance));
                hi = Max3(hi, Ceil3(Div3(Max3(c0, c1), cell), -kTolerance));
            }
            else if (!m_hasGridChildren)
            {
                // A child off the grid counts as a point: at 2.4 cells it spans 2 to 3, exactly on
                // 2 it adds no extent.
                const fVector3 l = Div3(grid.ToGridSpace(t.position), cell);
                lo = Min3(lo, Floor3(l, 0.0f));
                hi = Max3(hi, Ceil3(l, 0.0f));
            }
        }
        // From cells back to lengths: lo 3 and hi 5 with a cell of 4 give size 8 and a centre at
        // 16 in grid space.
        m_size = Mul3(M::Sub(hi, lo), cell);
        m_rotation = grid.orientation;
        m_position = grid.FromGridSpace(M::Scale(Mul3(M::Add(hi, lo), cell), 0.5f));
    }
    RecordRelativeTransforms();
}

void CompositeMoveObject::Destroy()
{
    m_hierarchy->ResetGeneralPathChangeList();
    for (uint64_t i = 0; i < m_children.Count(); ++i)
        m_children[i].object->Destroy();
}

// Poses come from the recorded offsets and not from the children's present poses, so repeated
// moves do not add up rounding errors.
void CompositeMoveObject::SetTransform(const fTransformQ& transform)
{
    // Path join children build on the general list: start it afresh so that it describes the
    // latest pose of all of them together.
    m_hierarchy->ResetGeneralPathChangeList();
    for (uint64_t i = 0; i < m_children.Count(); ++i)
    {
        const Child& child = m_children[i];
        fTransformQ t;
        t.orientation = M::Mul(transform.orientation, child.relativeRotation);
        // The offset is rotated before the new position is added: offset (2, 0, 0) and target (20,
        // 0, 5) without rotation give (22, 0, 5).
        t.position = M::Add(M::Rotate(transform.orientation, child.relativePosition), transform.position);
        child.object->SetTransform(t);
    }
    // The frame follows the children, so the recorded offsets remain valid and GetControlPoint
    // uses the new pose.
    m_rotation = transform.orientation;
    m_position = transform.position;
}

void CompositeMoveObject::SetIsGrounded(bool grounded)
{
    for (uint64_t i = 0; i < m_children.Count(); ++i)
        m_children[i].object->SetIsGrounded(grounded);
}

// Returns the middle of the box face that the direction points at most. With size (8, 4, 6) and a
// local direction (0.9, 0.1, -0.2), the local point is (4, 0, 0).
fVector3 CompositeMoveObject::GetControlPoint(const fVector3& direction) const
{
    const fVector3 d = M::RotateInverse(m_rotation, direction);
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    // A tie for the largest component, or a zero direction, falls to axis 1.
    int axis = 1;
    if (ax > ay && ax > az)
        axis = 0;
    else if (az > ax && az > ay)
        axis = 2;
    fVector3 local = M::V3(0.0f, 0.0f, 0.0f);
    local[axis] = std::copysign(m_size[axis] * 0.5f, d[axis]);
    return M::Add(M::Rotate(m_rotation, local), m_position);
}

void CompositeMoveObject::SetBuildingGroup(int32_t group)
{
    // Kept here as well as in the children; FitToLocalGrid later overwrites it with the first
    // child's group.
    m_buildingGroup = group;
    for (uint64_t i = 0; i < m_children.Count(); ++i)
        m_children[i].object->SetBuildingGroup(group);
}

void CompositeMoveObject::AddToBuildingPartSet(SceneryLib::Editor::BuildingPartSet& set)
{
    for (uint64_t i = 0; i < m_children.Count(); ++i)
        m_children[i].object->AddToBuildingPartSet(set);
}
} // namespace Game::Editors
