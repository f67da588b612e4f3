// A path system on the test ground and world for the edit operation tests, with makers of
// straight segments and change lists. Committed parts are dropped before the symbol table.
#pragma once

#include "PathGroundFake.h"
#include "PathTestPart.h"
#include "PathWorldFake.h"
#include "PathsTestFixture.h"

#include "Src/Game/Paths/PathEditGeometry.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSystem.h"

#include <memory>
#include <vector>

namespace PathsTest
{
class PathEditFixture : public PathsFixture
{
protected:
    void SetUp() override
    {
        PathsFixture::SetUp();
        system = std::make_unique<PathSystem>(7, &world, &ground);
        system->SetVoxelTerrain(ground.terrain);
    }
    void TearDown() override
    {
        keep.clear();
        system.reset();
        world.entries.clear();
        PathsFixture::TearDown();
    }
    const PathPartBuilder& Builder() const { return system->Builder(); }

    // A straight segment from a to b (widthB < 0: as wide at b as at a).
    PathPartRef Straight(const fVector3& a, const fVector3& b, float width, bool grounded = true,
                         const PathType& type = PathType::StandardDefaults(), float widthB = -1.0f)
    {
        const fVector3 d = PathEditMath::Normalise(PathEditMath::Sub(b, a));
        return CreateSegmentCurve(Builder(), type, a, b, PathEditMath::Neg(d), d, width, widthB < 0.0f ? width : widthB,
                                  grounded, grounded, PathPartRef());
    }

    PathChangeListRef ListWith(const std::vector<PathPartRef>& parts)
    {
        PathChangeListRef list = system->CreateChangeList();
        for (const PathPartRef& p : parts)
            list->AddPathPart(p, true);
        return list;
    }

    // Commits the parts (Do, no commit check) and keeps them until the fixture ends.
    void Commit(const std::vector<PathPartRef>& parts)
    {
        keep.insert(keep.end(), parts.begin(), parts.end());
        ListWith(parts)->Do(Kestro::Undo::CompletionView());
    }

    PathWorldFake world;
    PathGroundFake ground;
    std::vector<PathPartRef> keep;
    std::unique_ptr<PathSystem> system;
};
} // namespace PathsTest
