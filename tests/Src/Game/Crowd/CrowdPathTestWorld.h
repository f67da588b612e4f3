// A crowd over a real path system: the crowd test world, the path network's symbols and system,
// a fake of the world's entities (segment entities made at once, tokens that can be held back),
// and helpers that commit parts and hand the crowd the geometry updates the commit would post.
#pragma once

#include "CrowdTestWorld.h"
#include "../Paths/PathGroundFake.h"
#include "../Paths/PathSystemFixture.h"
#include "../Paths/PathTestPart.h"
#include "Src/Game/Paths/PathRenderServices.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"

#include <cstring>
#include <set>

namespace CrowdPathTest
{
using namespace Game::Crowd;
using Game::PathsLib::PathPartRef;

struct FakeCrowdEntities final : CrowdEntityLink
{
    CrowdTestWorld* world = nullptr;
    Game::PathsLib::PathSystem* system = nullptr;
    uint64_t nextToken = 100;
    bool holdNew = false;
    std::set<uint64_t> held;
    uint64_t queued = 0;
    // Segment entities queued and not destroyed, and destroy calls for entities it never made
    // (or made and destroyed already).
    std::set<EntityID> live;
    uint64_t destroyedUnknown = 0;

    uint64_t TakeRequestToken() override { return ++nextToken; }
    EntityID QueueSegmentEntity(const float p[3], uint64_t token) override
    {
        ++queued;
        if (holdNew)
            held.insert(token);
        const EntityID e = world->MakeEntity(p[0], p[1], p[2]);
        live.insert(e);
        return e;
    }
    void DestroySegmentEntity(EntityID e) override { destroyedUnknown += live.erase(e) == 0 ? 1 : 0; }
    bool HaveRequestsCompleted(uint64_t token) override { return held.count(token) == 0; }
    Game::PathsLib::PathSystem* FindPathSystem(EntityID) override { return system; }
};

class CrowdPathFixture : public PathsTest::PathSystemFixture
{
protected:
    void SetUp() override
    {
        PathsTest::PathSystemFixture::SetUp();
        cw = std::make_unique<CrowdTestWorld>();
        entities.world = cw.get();
        entities.system = system.get();
        Links(&ground);
        crowd().SetVoxelTerrain(ground.terrain);
        crowd().SetPathSystem(7);
    }
    void TearDown() override
    {
        cw.reset();
        PathsTest::PathSystemFixture::TearDown();
    }
    // A fresh network and crowd within one test.
    void Reset()
    {
        cw.reset();
        system.reset();
        world = std::make_unique<PathsTest::PathWorldFake>();
        system = std::make_unique<Game::PathsLib::PathSystem>(7, world.get());
        cw = std::make_unique<CrowdTestWorld>();
        entities = FakeCrowdEntities{};
        entities.world = cw.get();
        entities.system = system.get();
        Links(&ground);
        crowd().SetVoxelTerrain(ground.terrain);
        crowd().SetPathSystem(7);
    }
    // The test's own crowd class in place of the plain one (taken over).
    void ReplaceCrowd(CrowdSimulation* replacement)
    {
        CrowdLinks links = cw->crowd->Links();
        cw->crowd.reset(replacement);
        cw->crowd->SetUp(links);
        cw->goals.SetServices(&cw->messaging, &cw->transforms, replacement);
        crowd().SetVoxelTerrain(ground.terrain);
        crowd().SetPathSystem(7);
    }
    void Links(const Game::PathsLib::PathTerrainServices* terrain)
    {
        CrowdLinks links = cw->crowd->Links();
        links.entities = &entities;
        links.terrain = terrain;
        cw->crowd->SetUp(links);
    }
    CrowdSimulation& crowd() { return *cw->crowd; }

    // Commits the parts and hands the crowd one geometry update of the change.
    void Change(const std::vector<PathPartRef>& add, const std::vector<PathPartRef>& remove = {}, bool preview = false)
    {
        Commit(add, remove);
        Feed({Payload(add, remove, preview)});
    }
    static Game::PathsLib::PathGeometryUpdatePayloadRef Payload(const std::vector<PathPartRef>& add,
                                                                const std::vector<PathPartRef>& remove, bool preview)
    {
        Game::PathsLib::PathGeometryUpdatePayloadRef p(new Game::PathsLib::PathGeometryUpdatePayload);
        p->preview = preview ? 1 : 0;
        for (const PathPartRef& r : remove)
            p->Drop(r);
        for (const PathPartRef& a : add)
            p->SetState(a, Game::PathsLib::PathDrawState_Committed);
        return p;
    }
    void Feed(const std::vector<Game::PathsLib::PathGeometryUpdatePayloadRef>& batch)
    {
        std::vector<const Game::PathsLib::PathGeometryUpdatePayload*> raw;
        for (const auto& p : batch)
            raw.push_back(p.Get());
        crowd().TakePathGeometryPayloads(raw);
    }
    // Runs the intake until no section is pending (bounded).
    void Settle()
    {
        for (int i = 0; i < 1000 && crowd().ArePathSectionsPending(); ++i)
            crowd().ProcessPendingPathSection();
    }

    // The march steps built on from the last build (only the segments the intake changed since
    // walked again) are those a build of every segment gives.
    void ExpectMarchStepsCurrent(uint32_t tag)
    {
        crowd().NumberSegmentCells();
        crowd().BuildMarchSteps();
        const std::vector<MarchCell> full = crowd().FullMarchSteps();
        const std::vector<MarchCell>& built = crowd().MarchSteps();
        ASSERT_EQ(built.size(), full.size()) << tag;
        EXPECT_EQ(std::memcmp(built.data(), full.data(), full.size() * sizeof(MarchCell)), 0) << tag;
    }

    PathsTest::PathGroundFake ground;
    FakeCrowdEntities entities;
    std::unique_ptr<CrowdTestWorld> cw;
};

inline PathPartRef Rect(float cx, float cz, float hx, float hz, float y = 0.0f, bool grounded = false)
{
    PathsTest::TestPartDesc d = PathsTest::RectanglePart(cx, cz, hx, hz, y);
    d.grounded = grounded;
    return PathsTest::TestPathPart::Make(d);
}

inline PathPartRef Straight(float ax, float az, float bx, float bz, float y = 0.0f, float width = 3.0f)
{
    const Game::PathsLib::PathPartBuilder b;
    const float dx = bx - ax, dz = bz - az, len = std::sqrt(dx * dx + dz * dz);
    return Game::PathsLib::CreateSegmentCurve(b, Game::PathsLib::PathType::StandardDefaults(), PathsTest::P3(ax, y, az),
                                              PathsTest::P3(bx, y, bz), PathsTest::P3(-dx / len, 0, -dz / len),
                                              PathsTest::P3(dx / len, 0, dz / len), width, width, false, false,
                                              PathPartRef());
}
} // namespace CrowdPathTest
