// The Track and TrackSection managers: track entries, missing meshes, finishing after the holder's
// token completes, section components and their error texts, lookups, edit tokens, the ray cast
// and concurrent readers of both maps.
#include "tests/Src/Game/Track/TrackManagerFakes.h"

#include "Src/Game/Track/TrackResourceRecords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace TrackTest;

namespace
{
// A mesh record of one bone and one part, enough for a definition.
struct TinyMesh
{
    TinyMesh()
    {
        bone = TrackMeshBoneRecord{"Centre", nullptr, nullptr, {0, 0}, {0, 0}, 0, 0};
        part = TrackMeshPartRecord{"Rails", "RailStrip", 2, 0, "Centre", nullptr};
        record = TrackMeshRecord{&bone, &part, nullptr, 1, 1, 0, 0, "Coaster", nullptr};
    }
    TrackMeshBoneRecord bone;
    TrackMeshPartRecord part;
    TrackMeshRecord record;
};

Entity::NativeAddBatch TrackBatch(EntityID entity, const TrackSpec& spec)
{
    Entity::NativeAddBatch batch;
    batch.PushBack({entity, &spec});
    return batch;
}
} // namespace

TEST(TrackComponentManagers, AddTrackBuildsTheMeshAndFinishesOnceTheTokenCompletes)
{
    TrackManagersFixture f;
    TinyMesh mesh;
    f.services.resources.meshes["Coaster"] = &mesh.record;
    fStringA error;
    // No holder yet: refused with a text.
    EXPECT_FALSE(f.track.AddTrack(7, "Coaster", &error));
    EXPECT_STREQ(error.CStr(), "Track entity has no track holder");

    auto* holder = new TestHolder(f.services, 2);
    const TrackHolderRef keep(holder);  // outlives the entry, so its resets can be read
    f.track.AddHolder(7, keep);
    const TrackSpec missing{"NoSuchMesh"};
    EXPECT_FALSE(f.track.AddComponentsToEntities(TrackBatch(7, missing), &error));
    EXPECT_STREQ(error.CStr(), "Could not find 'NoSuchMesh.trackmesh'");
    EXPECT_EQ(holder->commits, 0);  // the holder stays uncommitted
    EXPECT_FALSE(f.track.IsPending(7));

    const TrackSpec spec{"Coaster"};
    ASSERT_TRUE(f.track.AddComponentsToEntities(TrackBatch(7, spec), &error));
    EXPECT_EQ(holder->commits, 1);
    EXPECT_TRUE(f.track.IsPending(7));
    EXPECT_TRUE(f.track.WithTrackMesh(7, [](const TrackMesh& m) { EXPECT_STREQ(m.Name().CStr(), "Coaster"); }));

    // "track" activates only once the holder's entities are all created.
    const uint64_t token = holder->GetToken();
    f.track.Task_FinaliseSections();
    EXPECT_TRUE(f.services.activated.empty());
    f.services.outstanding[token] = 1;
    f.track.Task_FinaliseSections();
    EXPECT_TRUE(f.services.activated.empty());
    f.services.outstanding[token] = 0;
    f.track.Task_FinaliseSections();
    ASSERT_EQ(f.services.activated.size(), 1u);
    EXPECT_EQ(f.services.activated[0].first, 7u);
    EXPECT_EQ(holder->GetToken(), TrackHolder::kNoToken);
    EXPECT_FALSE(f.track.IsPending(7));
    f.track.Task_FinaliseSections();
    EXPECT_EQ(f.services.activated.size(), 1u);

    // A holder with no sections finishes on the first run.
    f.track.AddHolder(8, TrackHolderRef(new TestHolder(f.services, 0)));
    ASSERT_TRUE(f.track.AddComponentsToEntities(TrackBatch(8, spec), &error));
    f.track.Task_FinaliseSections();
    EXPECT_EQ(f.services.activated.size(), 2u);

    // Removing the component resets the holder's sections and drops the entry.
    f.track.RemoveComponentFromEntities([] {
        fLiteArray<EntityID> list;
        list.PushBack(7);
        return list;
    }());
    EXPECT_EQ(holder->resets, 1);
    EXPECT_FALSE(f.track.FindHolder(7));
}

TEST(TrackComponentManagers, SectionComponentsRefuseWithTheirErrorTexts)
{
    TrackManagersFixture f;
    auto* section = new TestSection(7, 0);
    const TrackSectionRef sectionRef(section);
    f.sections.AddSection(20, sectionRef);
    f.services.paths[{30, "../Section"}] = 20;
    f.services.paths[{31, "../Plain"}] = 21;
    fStringA error;
    EXPECT_FALSE(f.sections.AddSectionComponent(30, "../Nothing", &error));
    EXPECT_STREQ(error.CStr(), "sectionEntityID was null");
    EXPECT_FALSE(f.sections.AddSectionComponent(31, "../Plain", &error));
    EXPECT_STREQ(error.CStr(), "sectionEntityID did not have an associated track section");
    ASSERT_TRUE(f.sections.AddSectionComponent(30, "../Section", &error));
    EXPECT_FALSE(f.sections.AddSectionComponent(30, "../Section", &error));
    EXPECT_STREQ(error.CStr(), "Entity already has a TrackSectionComponent");

    EXPECT_TRUE(f.sections.HasSection(30));
    EXPECT_FALSE(f.sections.IsDangling(30));
    EXPECT_EQ(f.sections.GetSectionEntity(30), 20u);
    EXPECT_EQ(f.sections.GetSection(30).Get(), section);
    EXPECT_FALSE(f.sections.HasSection(31));

    // The features slot asks for "rawtrack" on the section's holder entity.
    Entity::OtherEntityRequirements requirements;
    f.sections.AddFeatures(30, "../Section", requirements);
    ASSERT_FALSE(requirements.IsEmpty());
    EXPECT_EQ((*requirements.begin()).other, 7u);

    // The section leaving makes the component dangling; the section is reset.
    f.sections.RemoveSection(20);
    EXPECT_EQ(section->resets, 1);
    EXPECT_FALSE(f.sections.HasSection(30));
    EXPECT_TRUE(f.sections.IsDangling(30));
}

TEST(TrackComponentManagers, FindSectionEditTokensAndTheRayCast)
{
    TrackManagersFixture f;
    int stationToken = 0;
    auto* holder = new TestHolder(f.services);
    f.track.AddHolder(7, TrackHolderRef(holder));
    EXPECT_EQ(f.track.GetEditToken(7), nullptr);  // no committed station section
    holder->station = TrackSectionRef(new TestSection(7, 0, &stationToken));
    EXPECT_EQ(f.track.GetEditToken(7), &stationToken);
    EXPECT_EQ(f.track.FindSection(7), holder->station.Get());

    auto* plain = new TestSection(7, 0);
    f.sections.AddSection(20, TrackSectionRef(plain));
    f.services.paths[{30, "Seg"}] = 20;
    ASSERT_TRUE(f.sections.AddSectionComponent(30, "Seg", nullptr));
    EXPECT_EQ(f.track.FindSection(30), plain);
    EXPECT_EQ(f.track.GetEditToken(30), nullptr);

    // A direction of length 2 reaches 2000 m; hits on entities without a section give null.
    const fVector3 origin(0, 10, 0), direction(0, 0, 2);
    f.services.hits = {{99, fVector3(0, 10, 1500)}};
    EXPECT_FALSE(TrackManagers::RayCast(f.track, 1, origin, direction, nullptr));
    EXPECT_EQ(f.services.castLayer, "Track");
    EXPECT_FLOAT_EQ(f.services.castTo.Z(), 2000.0f);
    f.services.hits = {{30, fVector3(0, 10, 1999)}};
    fVector3 at;
    EXPECT_EQ(TrackManagers::RayCast(f.track, 1, origin, direction, &at).Get(), plain);
    EXPECT_EQ(at.Z(), 1999.0f);
    f.services.hits = {{30, fVector3(0, 10, 2001)}};
    EXPECT_FALSE(TrackManagers::RayCast(f.track, 1, origin, direction, &at));
}

TEST(TrackComponentManagerThreads, ReadersOfBothMapsRunBesideOneWriter)
{
    TrackManagersFixture f;
    constexpr EntityID kKeys = 64;
    for (EntityID e = 1; e <= kKeys; e += 2)
    {
        f.track.AddHolder(e, TrackHolderRef(new TestHolder(f.services)));
        f.sections.AddSection(1000 + e, TrackSectionRef(new TestSection(e, 0)));
    }
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> seen{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 8; ++r)
        readers.emplace_back([&, r] {
            uint64_t found = 0;
            for (int i = 0; !stop.load(std::memory_order_relaxed) || i < 200; ++i)
            {
                const EntityID e = EntityID(1 + (i * 7 + r) % kKeys);
                if (TrackHolderRef h = f.track.FindHolder(e))
                    found += h->GetToken() == TrackHolder::kNoToken;
                if (TrackSectionRef s = f.sections.FindSection(1000 + e))
                    found += s->GetTrackEntity() == e;
            }
            seen += found;
        });
    for (int i = 0; i < 2000; ++i)
    {
        const EntityID e = EntityID(2 + 2 * (i % (kKeys / 2)));
        if (i % 2)
        {
            f.track.RemoveHolder(e);
            f.sections.RemoveSection(1000 + e);
        }
        else
        {
            f.track.AddHolder(e, TrackHolderRef(new TestHolder(f.services)));
            f.sections.AddSection(1000 + e, TrackSectionRef(new TestSection(e, 0)));
        }
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_GT(seen.load(), 0u);
    // The 32 odd keys stay; of the even ones the writer last added every other one.
    EXPECT_EQ(f.track.TrackCount(), 48u);
}
