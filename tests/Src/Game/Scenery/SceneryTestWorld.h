// A recording world for the scenery and placement tests: prefabs by name, the creation queue
// (requests filed under their token stay outstanding until the test completes them), transforms,
// sounds, physics switches, a path join registry, facilities, and a "ModularScenery" database
// made from the game's content: its SQL script and statement collection. Thread-safe: the update pass may run on workers.
#pragma once

#include "Src/Game/Paths/PathJoinPartRegistry.h"
#include "Src/Game/Placement/PlacementEntityServices.h"
#include "Src/Game/Scenery/ModularSceneryWorld.h"
#include "data/database/DatabaseRecords.h"
#include "data/database/NamedDatabase.h"
#include "data/database/NamedDatabaseManager.h"
#include "data/database/PreparedStatement.h"
#include "data/prefab/EntityCreateParams.h"
#include "tests/data/database/DatabaseTestSupport.h"
#include "tools/kestro_archive/DatabaseContentWriter.h"
#include "tests/support/TestPaths.h"

#include <sqlite3.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace SceneryTest
{
struct QueuedEntity
{
    std::string prefab;
    fQuaternion rotation;
    fVector3 position;
    int64_t token;
    bool hasProperties;
    bool pickedUp;
    bool accessible;
};

class RecordingSceneryWorld final : public Game::PlacementLib::ModularSceneryWorld,
                                    public Game::PlacementLib::PlacementEntityServices
{
public:
    // ModularSceneryWorld
    bool PrefabExists(const fStringA& name) override
    {
        std::lock_guard<std::mutex> l(m);
        return prefabs.count(name.CStr()) != 0;
    }
    void QueueCreateEntity(const Prefabs::EntityCreateParams& r, const Game::PlacementLib::SceneryEntityProperties* p) override
    {
        std::lock_guard<std::mutex> l(m);
        queued[r.preassignedId] = QueuedEntity{r.prefabName.CStr(), r.orientation, r.position, r.token, p != nullptr,
                                               p && p->pickedUp, p && p->isAccessible};
        ++outstanding[r.token];
        calls.push_back("create " + std::to_string(r.preassignedId) + " " + r.prefabName.CStr());
    }
    void SetLocalTransform(EntityID e, const fQuaternion& q, const fVector3& p) override
    {
        std::lock_guard<std::mutex> l(m);
        transforms[e] = fTransformQ{q, p};
    }
    void SoundPlaced(EntityID e, bool pickedUp, const fVector3&) override { Record("placed", e, pickedUp); }
    void SoundMoved(EntityID e, bool pickedUp, const fVector3&) override { Record("moved", e, pickedUp); }
    void SoundRemoved(EntityID e, const fVector3&) override { Record("removed", e, false); }
    void SetSkeletonSwitches(EntityID e, bool on) override
    {
        std::lock_guard<std::mutex> l(m);
        skeleton[e] = on;
    }
    void SetStaticObjectInWorld(EntityID e, bool in) override
    {
        std::lock_guard<std::mutex> l(m);
        if (staticIn.count(e) == 0 || staticIn[e] != in)
            ++staticChanges;
        staticIn[e] = in;
    }
    bool IsFreeOfOverlaps(EntityID e) override
    {
        std::lock_guard<std::mutex> l(m);
        return overlapping.count(e) == 0;
    }
    Game::PathsLib::PathJoinPartRegistry* JoinParts() override { return &joins; }
    void FacilitySetPickedUp(EntityID e, bool pickedUp) override { Record("facility picked", e, pickedUp); }
    void FacilityMoved(EntityID e, const fTransformQ&) override { Record("facility moved", e, false); }
    NamedDatabase* ModularSceneryDatabase() override { return database; }

    // PlacementEntityServices
    EntityID CreateEntity() override
    {
        std::lock_guard<std::mutex> l(m);
        const EntityID e = ++nextEntity;
        live.insert(e);
        return e;
    }
    int64_t TakeRequestToken() override
    {
        std::lock_guard<std::mutex> l(m);
        return ++nextToken;
    }
    bool HaveRequestsCompleted(int64_t token) override
    {
        std::lock_guard<std::mutex> l(m);
        const auto it = outstanding.find(token);
        return it == outstanding.end() || it->second == 0;
    }
    void DestroyEntity(EntityID e) override
    {
        std::lock_guard<std::mutex> l(m);
        live.erase(e);
        destroyed.insert(e);
        calls.push_back("destroy " + std::to_string(e));
    }

    // The prefab queue's frame: every queued creation completes.
    void CompleteRequests()
    {
        std::lock_guard<std::mutex> l(m);
        for (auto& [token, n] : outstanding)
            n = 0;
    }
    std::vector<std::string> TakeCalls()
    {
        std::lock_guard<std::mutex> l(m);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    uint32_t CountCalls(const std::string& prefix)
    {
        std::lock_guard<std::mutex> l(m);
        uint32_t n = 0;
        for (const std::string& c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }

    std::mutex m;
    std::set<std::string> prefabs;
    std::map<EntityID, QueuedEntity> queued;
    std::map<int64_t, int32_t> outstanding;
    std::map<EntityID, fTransformQ> transforms;
    std::map<EntityID, bool> skeleton;
    std::map<EntityID, bool> staticIn;
    uint32_t staticChanges = 0;
    std::set<EntityID> overlapping;
    std::set<EntityID> live, destroyed;
    std::vector<std::string> calls;
    Game::PathsLib::PathJoinPartRegistry joins;
    NamedDatabase* database = nullptr;
    EntityID nextEntity = 1000;
    int64_t nextToken = 0;

private:
    void Record(const char* what, EntityID e, bool flag)
    {
        std::lock_guard<std::mutex> l(m);
        calls.push_back(std::string(what) + " " + std::to_string(e) + (flag ? " picked" : ""));
    }
};

// A writable "ModularScenery" database in memory with what the game ships in it: the content's
// SQL script run on an empty database (tables and the park's pieces), and the statements of the
// content's collection bound by name over records laid out as a loaded archive holds them. The
// test adds rows through Run.
class ModularSceneryFixtureDatabase
{
public:
    ModularSceneryFixtureDatabase()
    {
        registry = std::make_unique<NamedDatabaseManager>(&app);
        const fStringA name("ModularScenery");
        if (!registry->CreateEmptyDatabase(name))
            return;
        NamedDatabase* made = registry->FindDatabase(name);
        if (!made || !Exec(made->Connection()->Handle(), ContentFile("ModularScenery.sql")) ||
            !ArchiveWriter::DatabaseXmlInMemory(ContentFile("ModularSceneryStatements.xml"), records))
            return;
        const auto* collection = reinterpret_cast<const PreparedStatementCollectionDesc*>(records.data());
        for (uint32_t i = 0; i < collection->count; ++i)
            made->BindStatement(fStringA(collection->statements[i].name),
                                new PreparedStatement(made, &collection->statements[i]));
        database = made;
    }
    bool Run(const std::string& sql) { return database && Exec(database->Connection()->Handle(), sql); }

    static std::string ContentFile(const char* name)
    {
        std::ifstream in(std::string(QLM_SCENERY_CONTENT) + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    FakeDatabaseApplication app;
    // The collection's record; the bound statements point into it, so it outlives the registry.
    std::vector<uint8_t> records;
    std::unique_ptr<NamedDatabaseManager> registry;
    NamedDatabase* database = nullptr;
};
} // namespace SceneryTest
