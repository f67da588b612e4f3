// Support test fixtures: a written support set placed in one block, bones by (model, bone) name,
// and a world of a height function with blocking capsules.
#pragma once

#include "Src/Game/Supports/RuntimeSupportSet.h"
#include "Src/Game/Supports/SupportSolver.h"
#include "Src/Game/Track/TrackModelSource.h"
#include "tests/Src/Game/Track/TrackImageCheck.h"
#include "render/models/frModelResources.h"
#include "tools/kestro_archive/SupportSetContentWriter.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace SupportTest
{
// Drawn models by name: each a model record of three levels that the extrusion manager reads.
class FakeDrawnModels final
{
public:
    // Zero-filled bytes stand in for a whole model record. Only the fields written in Of() hold
    // values, so a reader of any other field gets zero.
    struct Record
    {
        uint8_t bytes[frModelLayout::kModelBytes] = {};
    };
    // Returns the same address each time a name is asked for, because a map's entries stay in
    // place as others are added. The two fields are rewritten with the same values on each call,
    // so repeated calls change nothing.
    const void* Of(const std::string& name)
    {
        Record& r = m_records[name];
        frModelLayout::Write<uint16_t>(r.bytes, frModelLayout::kModelLodCount, 3);
        frModelLayout::Write<float>(r.bytes, frModelLayout::kModelRadius, 0.25f);
        return r.bytes;
    }
    // The returned function holds a plain pointer to this object, so the object must neither move
    // nor die while the function is in use. A null name gives a null model.
    std::function<const void*(const char*)> Resolver()
    {
        return [this](const char* name) { return name ? Of(name) : nullptr; };
    }

private:
    std::map<std::string, Record> m_records;
};

// A written set placed in one block, its pointer slots made addresses.
class PlacedSupportImage final
{
public:
    explicit PlacedSupportImage(const SupportSetContentWriter::Image& image) : m_placed(image) {}
    const ResourceDataCheck& Check() const { return m_placed; }
    uint8_t* Data() { return m_placed.Data(); }
    const Game::Supports::SupportSetRecord& Record() const
    {
        // The const is cast away only to reach Data(). The reference is a view of the placed
        // block, so it must not be used after this object is gone.
        return *reinterpret_cast<const Game::Supports::SupportSetRecord*>(const_cast<TrackTest::PlacedImage&>(m_placed).Data());
    }

private:
    TrackTest::PlacedImage m_placed;
};

class FakeBones final : public Game::TrackLib::TrackModelBones
{
public:
    bool FindBoneModelTransform(EntityID, const char* model, const char* bone, fTransform& out) const override
    {
        // Bones are found by one joined key such as "SideArm/ArmEnd", and the entity plays no
        // part. On a miss, out is left as it was.
        auto it = bones.find(std::string(model) + "/" + bone);
        if (it == bones.end())
            return false;
        out = it->second;
        return true;
    }
    void Add(const std::string& model, const std::string& bone, float x, float y, float z)
    {
        // The axes are the identity, with w 0 for directions and w 1 for the position, so a bone
        // added here has an offset but no turn.
        bones[model + "/" + bone] = {fVector3(1, 0, 0, 0), fVector3(0, 1, 0, 0), fVector3(0, 0, 1, 0), fVector3(x, y, z, 1)};
    }
    std::map<std::string, fTransform> bones;
};

struct BlockingCapsule
{
    fVector3 a, b;
    float radius;
    uint32_t mask;
};

// Ground as a height function over x and z (NaN: no ground), probed by marching then bisection;
// capsule tests by sampled segment distance.
class FakeWorld final : public Game::Supports::SupportWorldQueries
{
public:
    // Returns the distance along d to the ground, 0 when the ray starts at or under it, and -1
    // when no probe meets it. The result counts multiples of d, so d must have unit length for it
    // to be a length.
    float RayCastTerrain(const fVector3& o, const fVector3& d, float length) const override
    {
        ++rays;
        auto below = [&](float t) {
            const float x = o.X() + d.X() * t, y = o.Y() + d.Y() * t, z = o.Z() + d.Z() * t;
            const float g = height(x, z);
            return !std::isnan(g) && y <= g;
        };
        if (below(0.0f))
            return 0.0f;
        const float step = 0.05f;
        for (float t = step; t <= length; t += step)
            if (below(t))
            {
                // Throughout the halving, lo is above ground and hi is at or under it. From y = 10
                // straight down to ground at 0, the march brackets the hit within 0.05 and the
                // halving closes in on 10.
                float lo = t - step, hi = t;
                for (int i = 0; i < 40; ++i)
                {
                    const float mid = 0.5f * (lo + hi);
                    (below(mid) ? hi : lo) = mid;
                }
                return hi;
            }
        return -1.0f;
    }
    bool CapsuleHitsShapes(const fVector3& a, const fVector3& b, float radius, uint32_t mask) const override
    {
        ++capsules;
        for (const BlockingCapsule& c : blockers)
        {
            // A blocker counts only when its mask shares a bit with the query's: a 0x1 blocker is
            // passed over by a 0x20 query.
            if ((c.mask & mask) == 0)
                continue;
            for (int i = 0; i <= 64; ++i)
                for (int j = 0; j <= 64; ++j)
                {
                    // Each segment is sampled at 65 points, both ends included, and every pair is
                    // compared.
                    const float s = i / 64.0f, t = j / 64.0f;
                    float d2 = 0.0f;
                    for (int k = 0; k < 3; ++k)
                    {
                        const float p = a[k] + (b[k] - a[k]) * s, q = c.a[k] + (c.b[k] - c.a[k]) * t;
                        d2 += (p - q) * (p - q);
                    }
                    // Squared lengths avoid a root, and touching counts as a hit: radii 0.2 and
                    // 0.1 hit at a distance of 0.3 or less.
                    if (d2 <= (radius + c.radius) * (radius + c.radius))
                        return true;
                }
        }
        return false;
    }

    std::function<float(float, float)> height = [](float, float) { return 0.0f; };
    std::vector<BlockingCapsule> blockers;
    // The queries are const, so their call counters have to be mutable.
    mutable int rays = 0;
    mutable int capsules = 0;
};

inline SupportSetContentWriter::Set ParkLikeSet()
{
    return SupportSetContentWriter::ParkSet();
}

// The park's set without piece types or bend pieces: every support is one dropped column.
inline SupportSetContentWriter::Set ColumnOnlySet()
{
    SupportSetContentWriter::Set s = ParkLikeSet();
    s.pieceTypes.clear();
    s.bendPieces.clear();
    return s;
}

inline void AddParkLikeBones(FakeBones& bones)
{
    // This height is part of the gap the tests expect between ground and column foot, so changing
    // it shifts their expected foot heights.
    bones.Add("SupportFooter", "Top", 0, 0.3f, 0);
    bones.Add("Bend30", "End", 0, 0.5f, 0);
    bones.Add("Bend90", "End", 0, 0.5f, 0.5f);
    bones.Add("SideArm", "ArmStart", 0, 0, 0);
    bones.Add("SideArm", "ArmEnd", 0, -1, 0);
}
} // namespace SupportTest

namespace SupportTest
{
// A runtime set built from a written one, kept with its block and bones.
struct BuiltSet
{
    explicit BuiltSet(const SupportSetContentWriter::Set& s, const FakeBones* bones = nullptr)
        : placed(SupportSetContentWriter::Write(s))
    {
        ok = set.Build(placed.Record(), EntityID(), bones, models.Resolver());
    }
    // The index is the number that model placements use to name their model; -1 means the set has
    // no model of that name.
    int32_t Model(const std::string& name) const
    {
        for (size_t i = 0; i < set.models.size(); ++i)
            if (set.models[i].name == name)
                return int32_t(i);
        return -1;
    }
    // The index can be compared directly with a segment's tube number, which is how tests pick out
    // braces.
    int32_t Tube(const std::string& name) const
    {
        for (size_t i = 0; i < set.tubes.size(); ++i)
            if (set.tubes[i].name == name)
                return int32_t(i);
        return -1;
    }
    // Declared first, so it is destroyed last: the set is built with model pointers and a resolver
    // that come from here.
    FakeDrawnModels models;
    PlacedSupportImage placed;
    Game::Supports::RuntimeSupportSet set;
    bool ok = false;
};

inline fTransformQ SupportAt(float x, float y, float z, const fQuaternion& q = fQuaternion::Identity())
{
    return {q, fVector3(x, y, z, 1.0f)};
}
} // namespace SupportTest
