// The entity id section read into a real entity manager: the loaded entities exist there, keep
// the order of the ids they replace, and no other thread can take the manager's lock while they
// are made.
#include "data/serialisation/EntityManagerIDSource.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Serialisation;

namespace
{
// Asks another thread, at every creation, whether it could take the entity manager's lock.
class ProbingSource final : public EntityManagerIDSource
{
public:
    explicit ProbingSource(Entity::EntityManagerImpl& entities) : EntityManagerIDSource(entities), m_probed(entities) {}
    EntityID CreateEntity() override
    {
        if (OtherThreadCanLock(m_probed))
            ++lockFreeDuringCreation;
        return EntityManagerIDSource::CreateEntity();
    }
    static bool OtherThreadCanLock(Entity::EntityManagerImpl& entities)
    {
        bool locked = false;
        std::thread([&] {
            locked = entities.TryLock();
            if (locked)
                entities.Unlock();
        }).join();
        return locked;
    }
    int lockFreeDuringCreation = 0;

private:
    Entity::EntityManagerImpl& m_probed;
};

struct EntityWorld : ::testing::Test
{
    ComponentRegistries registries;
    ComponentManagerSet set{&registries};
    std::atomic<uint64_t> idCounter{70};
    Entity::EntityManagerImpl entities{&idCounter, &set, &registries, nullptr};
};
} // namespace

TEST_F(EntityWorld, LoadedEntitiesAreMadeByTheEntityManagerUnderItsLock)
{
    EntityIDTable saved;
    for (EntityID id : {500, 20, 90})
        saved.SaveEntityID(id);
    fMemoryStream stream;
    BinaryWriter w(&stream);
    saved.Write(w);

    LoadedEntityIDs loaded;
    ProbingSource source(entities);
    BinaryReader r(stream.GetData(), stream.GetSize());
    r.SetEntityIDs(&loaded);
    r.ReadEntityIDTable(source);
    ASSERT_FALSE(r.HasFailed());
    EXPECT_EQ(source.lockFreeDuringCreation, 0);
    EXPECT_TRUE(ProbingSource::OtherThreadCanLock(entities));
    EXPECT_EQ(entities.EntityCount(), 3u);
    // Save indices 1, 2, 3 stand for 500, 20, 90: the new ids keep that order (20 < 90 < 500).
    EXPECT_EQ(loaded.LoadEntityID(2), 70u);
    EXPECT_EQ(loaded.LoadEntityID(3), 71u);
    EXPECT_EQ(loaded.LoadEntityID(1), 72u);
    for (uint32_t i = 1; i <= 3; ++i)
        EXPECT_TRUE(entities.EntityExists(loaded.LoadEntityID(i)));
}

TEST_F(EntityWorld, ACorruptSectionMakesNoEntityAndLeavesTheLockFree)
{
    const std::vector<uint8_t> corrupt{0xF1, 0xFF, 0xFF, 0xFF, 0xFF};
    for (bool v1 : {false, true})
    {
        LoadedEntityIDs loaded;
        EntityManagerIDSource source(entities);
        BinaryReader r(corrupt.data(), corrupt.size());
        r.SetEntityIDs(&loaded);
        v1 ? r.ReadEntityIDTableV1(source) : r.ReadEntityIDTable(source);
        EXPECT_TRUE(r.HasFailed());
        EXPECT_EQ(entities.EntityCount(), 0u);
        EXPECT_TRUE(ProbingSource::OtherThreadCanLock(entities));
    }
}
