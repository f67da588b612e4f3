// The terrain save client: a saved terrain comes back voxel for voxel and saves to the same bytes,
// entries without a terrain carry marker 0, old versions read what they held, old material weights
// convert, a crafted entry count stops at the first entry that does not read, and a save during
// another thread's reparenting writes each parent with its own local transform.
#include "Src/Game/Terrain/TerrainEditRecord.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainSaveStreams.h"
#include "Src/Game/Terrain/World/VoxelTerrainSerialisationComponentManager.h"
#include "TerrainWorldTestSupport.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace TerrainWorldTest;

namespace
{
using Bytes = std::vector<uint8_t>;

template <typename F>
Bytes SaveBytes(F write, Serialisation::EntityIDTable* table = nullptr)
{
    fMemoryStream stream;
    Serialisation::BinaryWriter writer(&stream);
    writer.SetEntityIDTable(table);
    write(writer);
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

Entity::NativeAddBatch SaveRow(EntityID entity, const void* spec)
{
    Entity::NativeAddBatch batch;
    batch.PushBack(Entity::AddComponentRequest<const void*>{entity, spec});
    return batch;
}

// One entry's head: prefab "ParkTerrain", no name, the entity's index, no parent, identity transform.
void WriteEntry(Serialisation::Writer& w, uint32_t entity)
{
    w.WriteStringRef(fStringA("ParkTerrain"));
    w.WriteStringRef(fStringA(""));
    w.WriteUInt(entity, 32);
    w.WriteUInt(0, 32);
    for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f})
        w.WriteFloat(v);
}

// A save client that loads into its own terrain manager.
struct LoadingClient
{
    VoxelTerrainComponentManager terrains;
    VoxelTerrainSerialisationComponentManager client;
    LoadingClient()
    {
        VoxelTerrainSerialisationComponentManager::Services s;
        s.terrains = &terrains;
        client.SetServices(s);
    }
    void Load(const Bytes& bytes, uint32_t version, Serialisation::LoadedEntityIDs* ids, bool* failed = nullptr,
              bool* atEnd = nullptr)
    {
        Serialisation::BinaryReader reader(bytes.data(), bytes.size());
        reader.SetEntityIDs(ids);
        client.Load(reader, version);
        if (failed)
            *failed = reader.HasFailed();
        if (atEnd)
            *atEnd = reader.AtEnd();
    }
};

// A marked terrain entity 5 with a carved hole, and a marked entity 6 without a terrain.
struct SavedPark
{
    VoxelTerrainComponentManager terrains;
    VoxelTerrainSerialisationComponentManager client;
    Serialisation::EntityIDTable table;
    Serialisation::LoadedEntityIDs loaded;
    Bytes bytes;

    SavedPark()
    {
        const VoxelTerrainSpec spec = Spec(0, 0);
        EXPECT_TRUE(terrains.AddTerrain(5, &spec, nullptr));
        auto* edit = new TerrainEditRecord(VoxelBox{{0, -6, 0}, {3, 2, 3}});
        for (int32_t y = -6; y < 2; ++y)
        {
            const int32_t p[3] = {1, y, 1};
            edit->AddSampleEdit(p, 127);
        }
        const int32_t offset[3] = {0, 0, 0};
        terrains.QueueEdit(5, edit, offset, nullptr);
        terrains.RunEditTasks();
        VoxelTerrainSerialisationComponentManager::Services s;
        s.terrains = &terrains;
        client.SetServices(s);
        const char* prefab = "ParkTerrain";
        const char* other = "Marker";
        client.AddComponentsToEntities(SaveRow(5, &prefab), nullptr);
        client.AddComponentsToEntities(SaveRow(6, &other), nullptr);
        bytes = SaveBytes([&](Serialisation::Writer& w) { client.Save(w); }, &table);
        loaded.Table().Resize(3);
        loaded.Table()[0] = 0;
        loaded.Table()[table.SaveEntityID(5)] = 5;
        loaded.Table()[table.SaveEntityID(6)] = 6;
    }
};
} // namespace

TEST(VoxelTerrainSave, OldMaterialWeightsConvertToFourChannels)
{
    const struct
    {
        uint32_t old, converted;
    } cases[] = {{0x00000000u, 0x00FF0000u}, {0x00FF0000u, 0xFF000000u}, {0xAB00FF00u, 0xFF000000u},
                 {0x0000FF00u, 0xFF000000u}, {0xFF0000FFu, 0x00FF0000u}};
    for (const auto& c : cases)
        EXPECT_EQ(VoxelTerrainSaveReader::ConvertOldWeights(c.old), c.converted) << std::hex << c.old;
}

TEST(VoxelTerrainSave, ASavedTerrainComesBackVoxelForVoxelWithoutAFillAndSavesTheSameBytes)
{
    SavedPark park;
    LoadingClient loading;
    auto& terrains = loading.terrains;
    auto& client = loading.client;
    bool failed = true, atEnd = false;
    loading.Load(park.bytes, VoxelTerrainSerialisationComponentManager::kVersion, &park.loaded, &failed, &atEnd);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(client.AcceptedEntries(), 2u);
    // Only the entity with a terrain left a grid; the re-created terrain takes it (its spec would
    // fill a flat ground without the hole).
    EXPECT_EQ(terrains.PendingLoadCount(), 1u);
    const VoxelTerrainSpec spec = Spec(0, 0);
    ASSERT_TRUE(terrains.AddTerrain(5, &spec, nullptr));
    EXPECT_EQ(terrains.PendingLoadCount(), 0u);
    const int32_t hole[3] = {1, -3, 1};
    EXPECT_GT(terrains.GetVoxelTerrain(5)->Grid()->ReadSample(hole), 0);

    const char* prefab = "ParkTerrain";
    const char* other = "Marker";
    client.AddComponentsToEntities(SaveRow(5, &prefab), nullptr);
    client.AddComponentsToEntities(SaveRow(6, &other), nullptr);
    Serialisation::EntityIDTable table;
    const Bytes again = SaveBytes([&](Serialisation::Writer& w) { client.Save(w); }, &table);
    EXPECT_EQ(again, park.bytes);
}

TEST(VoxelTerrainSave, OlderVersionsReadWhatTheyHeld)
{
    VoxelTerrainComponentManager source;
    const VoxelTerrainSpec spec = Spec(0, 0);
    ASSERT_TRUE(source.AddTerrain(1, &spec, nullptr));
    const VoxelGrid& grid = *source.GetVoxelTerrain(1)->Grid();
    Serialisation::LoadedEntityIDs ids;
    ids.Table().Resize(2);
    ids.Table()[0] = 0;
    ids.Table()[1] = 42;

    const struct
    {
        uint32_t version;
        bool extraString;
        bool grid;
        uint64_t pending;
    } cases[] = {{1, false, false, 0}, {3, true, true, 1}, {3, false, true, 1}, {4, false, true, 1}, {5, false, true, 1}};
    for (const auto& c : cases)
    {
        const Bytes bytes = SaveBytes([&](Serialisation::Writer& w) {
            w.WriteUInt(1, 32);
            WriteEntry(w, 1);
            if (c.version == 3)
            {
                w.WriteUInt(c.extraString ? 2 : 0, 32);
                if (c.extraString)
                    w.WriteStringRef(fStringA("skipped"));
            }
            if (c.grid)
            {
                VoxelTerrainSaveWriter g(w);
                grid.Save(g);
            }
        });
        LoadingClient loading;
        EXPECT_TRUE(loading.client.AcceptsOlderVersion(c.version));
        bool failed = true, atEnd = false;
        loading.Load(bytes, c.version, &ids, &failed, &atEnd);
        EXPECT_FALSE(failed) << c.version;
        EXPECT_TRUE(atEnd) << c.version;
        EXPECT_EQ(loading.client.AcceptedEntries(), 1u) << c.version;
        EXPECT_EQ(loading.terrains.PendingLoadCount(), c.pending) << c.version;
    }
    VoxelTerrainSerialisationComponentManager client;
    EXPECT_FALSE(client.AcceptsOlderVersion(0));
    EXPECT_FALSE(client.AcceptsOlderVersion(6));
}

// A load is staged whole: an entry that does not read refuses every entry, those before it too.
TEST(VoxelTerrainSave, ACraftedEntryCountOrACutGridRefusesTheWholeLoad)
{
    SavedPark park;
    Bytes bytes = park.bytes;
    // The count is the first value: one byte for a small number. 0xFFFFFFFF asks for billions.
    const Bytes big = SaveBytes([](Serialisation::Writer& w) { w.WriteUInt(0xFFFFFFFFu, 32); });
    const Bytes small = SaveBytes([](Serialisation::Writer& w) { w.WriteUInt(2, 32); });
    ASSERT_EQ(Bytes(bytes.begin(), bytes.begin() + small.size()), small);
    bytes.erase(bytes.begin(), bytes.begin() + small.size());
    bytes.insert(bytes.begin(), big.begin(), big.end());
    LoadingClient crafted;
    crafted.Load(bytes, 5, &park.loaded);
    EXPECT_EQ(crafted.client.AcceptedEntries(), 0u);
    EXPECT_EQ(crafted.terrains.PendingLoadCount(), 0u);
    EXPECT_EQ(crafted.client.TakeLoadToken(), -1) << "a refused load hands out no token";

    // A grid cut short fails the reader inside the terrain record: that entry is not accepted.
    const Bytes cut(park.bytes.begin(), park.bytes.begin() + park.bytes.size() / 2);
    LoadingClient short_;
    short_.Load(cut, 5, nullptr);
    EXPECT_EQ(short_.client.AcceptedEntries(), 0u);
    EXPECT_EQ(short_.terrains.PendingLoadCount(), 0u);
}

// A grid record carries no size: one that cannot be read whole fails the read rather than lending
// its bytes to the entries after it. Without a terrain manager the grids are read through and dropped.
TEST(VoxelTerrainSave, AGridThatCannotBeReadFailsTheReadAndNoManagerStillReadsThrough)
{
    VoxelTerrainComponentManager source;
    const VoxelTerrainSpec spec = Spec(0, 0);
    ASSERT_TRUE(source.AddTerrain(1, &spec, nullptr));
    const VoxelGrid& grid = *source.GetVoxelTerrain(1)->Grid();
    const Bytes bytes = SaveBytes([&](Serialisation::Writer& w) {
        w.WriteUInt(2, 32);
        WriteEntry(w, 1);
        // Edge 48 is no power of two: the header is refused, its block's bytes stay unread.
        for (uint32_t v : {1u, 1u, 1u, 1u, 48u})
            w.WriteUInt(v, 32);
        w.WriteFloat(1.0f);
        w.WriteUInt(1, 1);
        w.WriteUInt(0xFF, 8);
        w.WriteUInt(0x0F, 8);
        WriteEntry(w, 1);
        VoxelTerrainSaveWriter g(w);
        grid.Save(g);
    });
    Serialisation::LoadedEntityIDs ids;
    ids.Table().Resize(2);
    ids.Table()[0] = 0;
    ids.Table()[1] = 42;
    LoadingClient loading;
    bool failed = false;
    loading.Load(bytes, 5, &ids, &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(loading.client.AcceptedEntries(), 0u);
    EXPECT_EQ(loading.terrains.PendingLoadCount(), 0u);

    SavedPark park;
    VoxelTerrainSerialisationComponentManager alone;
    Serialisation::BinaryReader reader(park.bytes.data(), park.bytes.size());
    reader.SetEntityIDs(&park.loaded);
    alone.Load(reader, 5);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(alone.AcceptedEntries(), 2u);
}

// A whole world loaded into a running park that already has its terrain: the park's own marked
// terrain entity of the loaded prefab is destroyed (the loaded one takes its place), a marked
// entity of another prefab stays, and the loaded ids themselves are never destroyed.
TEST(VoxelTerrainSave, ALoadIntoAParkWithItsTerrainReplacesThatTerrain)
{
    SavedPark park;
    ComponentRegistries registries;
    ComponentManagerSet set{&registries};
    std::atomic<uint64_t> idCounter{20};
    Entity::EntityManagerImpl entities{&idCounter, &set, &registries, nullptr};
    const EntityID running = entities.CreateEntity(), kept = entities.CreateEntity();
    ASSERT_TRUE(entities.RegisterPreassignedEntity(5));

    LoadingClient loading;
    VoxelTerrainSerialisationComponentManager::Services s;
    s.terrains = &loading.terrains;
    s.entities = &entities;
    loading.client.SetServices(s);
    const char* prefab = "ParkTerrain";
    const char* other = "Pond";
    loading.client.AddComponentsToEntities(SaveRow(running, &prefab), nullptr);
    loading.client.AddComponentsToEntities(SaveRow(kept, &other), nullptr);
    // The loaded entity 5 was marked before too (a load of the park's own ids): it is not replaced.
    loading.client.AddComponentsToEntities(SaveRow(5, &prefab), nullptr);

    bool failed = true;
    loading.Load(park.bytes, VoxelTerrainSerialisationComponentManager::kVersion, &park.loaded, &failed);
    EXPECT_FALSE(failed);
    entities.ProcessPendingRequests();
    EXPECT_FALSE(entities.EntityExists(running));
    EXPECT_TRUE(entities.EntityExists(kept));
    EXPECT_TRUE(entities.EntityExists(5));
    // The marks left: the other prefab's entity and the loaded terrain.
    EXPECT_EQ(loading.client.Count(), 2u);
    EXPECT_EQ(loading.terrains.PendingLoadCount(), 1u);
}

// The terrain moves between two parents on another thread, keeping its place in the world (1, 2, 3),
// while saves run: every saved entry pairs a parent with the local transform it has under that
// parent, never one parent's index with the other's offset.
TEST(VoxelTerrainSave, ASaveDuringReparentingWritesEachParentWithItsOwnLocalTransform)
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    messaging.Init();
    ComponentRegistries registries;
    TransformManager transforms;
    Entity::ComponentManagerSetUpContext context;
    context.messaging = &messaging;
    transforms.ConstructInWorld(int32_t(registries.components.FindOrRegister("Transform")), &registries, context);
    auto place = [&](EntityID e, float x, float y, float z) {
        TransformSpec spec;
        spec.position = fVector3(x, y, z, 0.0f);
        return transforms.AddComponentToEntity(e, spec, nullptr);
    };
    ASSERT_TRUE(place(1, 10.0f, 0.0f, 0.0f) && place(2, 0.0f, 0.0f, 20.0f) && place(5, 1.0f, 2.0f, 3.0f));
    ASSERT_TRUE(transforms.SetParent(5, 1, true));

    VoxelTerrainSerialisationComponentManager client;
    VoxelTerrainSerialisationComponentManager::Services s;
    s.transforms = &transforms;
    client.SetServices(s);
    const char* prefab = "ParkTerrain";
    client.AddComponentsToEntities(SaveRow(5, &prefab), nullptr);
    Serialisation::EntityIDTable table;
    const uint32_t underFirst = table.SaveEntityID(1), underSecond = table.SaveEntityID(2);

    std::atomic<bool> stop{false};
    std::atomic<uint32_t> moves{0};
    std::thread mover([&] {
        for (uint32_t i = 0; !stop.load(std::memory_order_relaxed); ++i)
        {
            transforms.SetParent(5, (i & 1) ? 1 : 2, true);
            moves.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // The saves start once the mover runs, so that they overlap its moves.
    while (moves.load(std::memory_order_relaxed) == 0)
        std::this_thread::yield();
    for (int round = 0; round < 2000; ++round)
    {
        const Bytes bytes = SaveBytes([&](Serialisation::Writer& w) { client.Save(w); }, &table);
        Serialisation::BinaryReader r(bytes.data(), bytes.size());
        ASSERT_EQ(r.ReadUInt(32), 1u);
        fStringA text;
        r.ReadStringRef(text);
        r.ReadStringRef(text);
        r.ReadUInt(32);
        const uint32_t parent = r.ReadUInt(32);
        float q[4], p[3];
        for (float& v : q)
            v = r.ReadFloat();
        for (float& v : p)
            v = r.ReadFloat();
        ASSERT_FALSE(r.HasFailed());
        ASSERT_TRUE(parent == underFirst || parent == underSecond) << parent;
        const bool first = parent == underFirst;
        const float want[3] = {first ? -9.0f : 1.0f, 2.0f, first ? 3.0f : -17.0f};
        for (int a = 0; a < 3; ++a)
            ASSERT_EQ(p[a], want[a]) << "round " << round << ", parent " << (first ? 1 : 2) << ", axis " << a;
    }
    stop.store(true);
    mover.join();
}
