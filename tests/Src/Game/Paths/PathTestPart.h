// A convex path part kind for tests: one outline serves as containment, collision and outer
// outline, hulls and bounds come from the shared builder, and the kind and join kind are chosen.
#pragma once

#include "Src/Game/Paths/PathPartBase.h"
#include "Src/Game/Paths/PathsSaveFormat.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

#include <vector>

namespace PathsTest
{
using namespace Game::PathsLib;

// Builds path parts for tests from plainly stated values, so a test controls the ends, outline and
// kind directly. A TestPartDesc is filled by hand, by RectanglePart or by TestPathPart::Read, and
// Make turns it into a part. For saving, GatherForSave numbers the parts with parents first,
// SerialiseAs writes each one, and Read rebuilds them in that order. The stream carries no field
// tags, so SerialiseAs and Read must change together.
struct TestPartDesc
{
    fVector3 centre = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    bool grounded = true;
    // The three end arrays run in parallel: index i is one end's position, outward direction and
    // width.
    fArray<fVector3> endPositions;
    fArray<fVector3> endDirections;
    fArray<fVector1> endWidths;
    PathOutline outline;
    PathType type;
    int32_t kind = PathPartType_Plaza;
    int32_t joinKind = PathJoinPartType_None;
    // Saved for every kind, but ParentPart reports it only for a spline segment.
    PathPartRef parent;
    // All ones is also what JoinPartOwner answers for other kinds. The stream does not carry the
    // owner, so a part from Read has this value.
    uint64_t joinOwner = ~uint64_t(0);
};

class TestPathPart final : public PathPartBase
{
public:
    explicit TestPathPart(const TestPartDesc& d)
        : m_outline(d.outline), m_type(d.type), m_kind(d.kind), m_joinKind(d.joinKind), m_joinOwner(d.joinOwner),
          m_parent(d.parent)
    {
        // InitBase goes first because the hull and bounds builder below takes m_centre, which the
        // base holds.
        InitBase(d.centre, d.grounded, d.endPositions, d.endDirections, d.endWidths);
        PathEdit::BuildOutlineHullsAndBounds(m_outline, m_centre, m_bounds, m_hulls, m_unique);
    }

    static PathPartRef Make(const TestPartDesc& d) { return PathPartRef(new TestPathPart(d)); }

    void CreateTransformedCopy(PathPartRef& out, const fTransformQ&, const fTransformQ&, PathPartBuilder&,
                               int32_t) const override
    {
        // No copy is made, whatever the transforms: the caller's reference is cleared, so it
        // cannot keep an earlier part.
        out.Release();
    }
    const PathType* GetPathType() const override { return &m_type; }
    const PathOutline* GetContainmentOutline() const override { return &m_outline; }
    const PathOutline* GetCollisionOutline() const override { return &m_outline; }
    const PathOutline* GetOuterOutline() const override { return &m_outline; }
    const PathCollisionHulls* GetCollisionHulls() const override { return &m_hulls; }
    const PathPartBounds* GetBounds() const override { return &m_bounds; }
    const fArray<PathEdgeElement>* GetElements() const override { return &m_elements; }
    int32_t PartType() const override { return m_kind; }
    void ParentPart(PathPartRef& out) const override { out = m_kind == PathPartType_SplineSegment ? m_parent : PathPartRef(); }
    const PathPartRenderInfo* GetRenderGeometry() const override { return &m_render; }
    void SetEndCapMesh(const PathEndCapMesh& mesh) override { m_endCap = mesh; }
    bool IsValid(const PathPartBuilder&) const override { return true; }
    void GatherForSave(fArray<PathPartRef>& parts, PathPartSaveIndex& indices) const override
    {
        // A part reached twice, directly and as a parent, is listed once and keeps its first
        // index.
        if (indices.Contains(this))
            return;
        // The parent must get the lower index, because Read can only look up parts that were read
        // before this one.
        if (m_parent)
            m_parent->GatherForSave(parts, indices);
        // The count before the push is the index this part is about to occupy.
        indices.Insert(this, parts.Count());
        parts.PushBack(PathPartRef(const_cast<TestPathPart*>(this)));
    }
    // The test kind's own stream: centre, grounded, ends, outline, path type, join kind, parent.
    void Serialise(Serialisation::Writer& w, const PathPartSaveIndex& indices) const override
    {
        SerialiseAs(w, indices, kPathsSaveVersion);
    }
    // The form of an older save version: the path type's own older form.
    static void WriteVersion(Serialisation::Writer& w, const IPathPart& part, const PathPartSaveIndex& indices,
                             uint32_t version)
    {
        // The cast is unchecked, so this writer may only be given parts that are TestPathPart
        // objects.
        static_cast<const TestPathPart&>(part).SerialiseAs(w, indices, version);
    }
    void SerialiseAs(Serialisation::Writer& w, const PathPartSaveIndex& indices, uint32_t version) const
    {
        WriteVec(w, m_centre);
        w.WriteUInt(m_grounded ? 1 : 0, 1);
        w.WriteUInt(uint32_t(m_endCount), 32);
        for (uint64_t i = 0; i < m_endCount; ++i)
        {
            WriteVec(w, m_endPositions[i]);
            WriteVec(w, m_endDirections[i]);
            w.WriteFloat(m_endWidths[i].X());
        }
        w.WriteUInt(uint32_t(m_outline.Count()), 32);
        for (const fVector3& p : m_outline)
            WriteVec(w, p);
        m_type.Save(w, version);
        w.WriteInt(m_joinKind);
        // Written as index plus one, leaving 0 for no parent or one absent from the indices. A
        // parent at index 0 is written as 1, and Read turns that back into soFar[0].
        const uint64_t* parent = m_parent ? indices.Find(m_parent.Get()) : nullptr;
        w.WriteUInt(parent ? uint32_t(*parent + 1) : 0u, 32);
    }
    // Reads one part of the given kind; null on a count the data cannot hold or a bad parent.
    template <int32_t Kind>
    static PathPartRef Read(Serialisation::Reader& r, const std::vector<PathPartRef>& soFar, uint32_t version,
                            const PathPartBuilder&)
    {
        TestPartDesc d;
        // The kind is not in the stream; it comes from the reader table slot through the template
        // argument.
        d.kind = Kind;
        d.centre = ReadVec(r);
        d.grounded = r.ReadUInt(1) != 0;
        const uint32_t ends = r.ReadUInt(32);
        // Checked before the loop so a damaged count cannot drive it: 64 ends are accepted, 65
        // give null. The outline count below has the same limit.
        if (ends > 64)
            return PathPartRef();
        for (uint32_t i = 0; i < ends; ++i)
        {
            d.endPositions.PushBack(ReadVec(r));
            d.endDirections.PushBack(ReadVec(r));
            d.endWidths.PushBack(fVector1(r.ReadFloat()));
        }
        const uint32_t points = r.ReadUInt(32);
        if (points > 64)
            return PathPartRef();
        for (uint32_t i = 0; i < points; ++i)
            d.outline.PushBack(ReadVec(r));
        d.type = PathType::Load(r, version);
        d.joinKind = r.ReadInt();
        const uint32_t parent = r.ReadUInt(32);
        // With two parts read so far, 1 and 2 name them, 0 means none and 3 gives null.
        if (parent > soFar.size())
            return PathPartRef();
        if (parent)
            d.parent = soFar[parent - 1];
        return Make(d);
    }
    // The join kind is stored and saved for every kind, but only a join part reports it.
    int32_t JoinPartType() const override { return m_kind == PathPartType_JoinPart ? m_joinKind : PathJoinPartType_None; }
    uint64_t JoinPartOwner() const override { return m_kind == PathPartType_JoinPart ? m_joinOwner : ~uint64_t(0); }

private:
    static void WriteVec(Serialisation::Writer& w, const fVector3& v)
    {
        w.WriteFloat(v.X());
        w.WriteFloat(v.Y());
        w.WriteFloat(v.Z());
    }
    static fVector3 ReadVec(Serialisation::Reader& r)
    {
        // Three separate statements fix the order x, y, z. As arguments of one constructor call
        // the reads could run in any order, since C++ does not specify it.
        const float x = r.ReadFloat();
        const float y = r.ReadFloat();
        const float z = r.ReadFloat();
        return fVector3(x, y, z, 0.0f);
    }

    PathOutline m_outline;
    PathOutline m_unique;
    PathCollisionHulls m_hulls;
    PathPartBounds m_bounds;
    PathType m_type;
    int32_t m_kind;
    int32_t m_joinKind;
    uint64_t m_joinOwner;
    PathPartRef m_parent;
    // Nothing in this class fills it, so GetElements gives an empty array, not null.
    fArray<PathEdgeElement> m_elements;
    PathPartRenderInfo m_render;
    PathEndCapMesh m_endCap;
};

inline fVector3 P3(float x, float y, float z) { return fVector3(x, y, z, 0.0f); }

inline PathPartReaderTable TestPartReaders()
{
    PathPartReaderTable t;
    // Each slot needs its own instantiation, as the slot is what tells Read the kind.
    t.readers[PathPartType_SplineSegment] = &TestPathPart::Read<PathPartType_SplineSegment>;
    t.readers[PathPartType_Plaza] = &TestPathPart::Read<PathPartType_Plaza>;
    t.readers[PathPartType_JoinPart] = &TestPathPart::Read<PathPartType_JoinPart>;
    return t;
}

inline PathPartWriterTable TestPartWriters()
{
    PathPartWriterTable t;
    // One writer serves every slot because SerialiseAs writes the same fields for all kinds.
    for (PathPartKindWriter& w : t.writers)
        w = &TestPathPart::WriteVersion;
    return t;
}

// An axis-aligned rectangle of the given half sizes around the centre, outline turning from +X
// towards +Z, with ends at the middle of the -x and +x sides (width 2 * halfZ).
inline TestPartDesc RectanglePart(float cx, float cz, float halfX, float halfZ, float y = 0.0f)
{
    // Kind and grounded keep their defaults, a grounded plaza, until the caller changes them.
    TestPartDesc d;
    d.centre = P3(cx, y, cz);
    d.outline.PushBack(P3(cx - halfX, y, cz - halfZ));
    d.outline.PushBack(P3(cx + halfX, y, cz - halfZ));
    d.outline.PushBack(P3(cx + halfX, y, cz + halfZ));
    d.outline.PushBack(P3(cx - halfX, y, cz + halfZ));
    // End 0 is the -x side and end 1 the +x side. Rectangles centred at x 5 and 15 with halfX 5
    // both have an end at x 10, facing opposite ways, so they meet there.
    d.endPositions.PushBack(P3(cx - halfX, y, cz));
    d.endPositions.PushBack(P3(cx + halfX, y, cz));
    d.endDirections.PushBack(P3(-1.0f, 0.0f, 0.0f));
    d.endDirections.PushBack(P3(1.0f, 0.0f, 0.0f));
    d.endWidths.PushBack(fVector1(2.0f * halfZ));
    d.endWidths.PushBack(fVector1(2.0f * halfZ));
    d.type = PathType::StandardDefaults();
    return d;
}
} // namespace PathsTest
