// Recording stand-ins for what the park services use of subsystems not built yet: boundary
// entities, voxel terrains with their decal systems and region-list locks, and effects.
#pragma once

#include "Src/Game/Park/ParkBoundsService.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/tasks/fTaskMutex.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

// The process-wide symbol table for a test's lifetime (material and theme names are interned).
struct GlobalSymbols
{
    GlobalSymbols() { SymbolTable::CreateGlobal(); }
    ~GlobalSymbols() { SymbolTable::ReleaseGlobal(); }
};

struct RecordedBoundaryEntity
{
    EntityID id;
    float position[3];
    float rotation[3];
    float halfSize[3];
};

class RecordingBoundaryEntities final : public ParkBoundaryEntities
{
public:
    // Kept outside the recorder, so a test that hands the recorder to ParkBoundsService::Init can
    // still read the calls through its own Log.
    struct Log
    {
        std::vector<RecordedBoundaryEntity> created;
        std::vector<EntityID> destroyed;
        // The first Create returns 100, the next 101.
        EntityID next = 100;
    };
    explicit RecordingBoundaryEntities(Log* log) : m_log(log) {}
    EntityID Create(const fVector3& p, const fVector3& r, const fVector3& h) override
    {
        RecordedBoundaryEntity e{m_log->next++, {p.X(), p.Y(), p.Z()}, {r.X(), r.Y(), r.Z()}, {h.X(), h.Y(), h.Z()}};
        m_log->created.push_back(e);
        return e.id;
    }
    // Only appends: the entry in created stays, and a repeated or unknown id is recorded too.
    void Destroy(EntityID entity) override { m_log->destroyed.push_back(entity); }

private:
    Log* m_log;
};

struct RecordedDecal
{
    std::vector<TerrainDecalEdge> edges;
    std::string material;
    float parameters[4];
    bool secondParameter;
    float lowest, highest;
};

// A terrain whose decal system keeps its decals by key and checks that every call holds the
// region-list lock.
class FakeDecalTerrain final : public ParkBoundsTerrain, public VoxelTerrainDecalSystem
{
public:
    // Gives back the references of decals that were never removed.
    ~FakeDecalTerrain()
    {
        for (auto& [key, binder] : m_binders)
            binder->Release();
    }
    fTaskMutex& RegionListLock() override { return regionLock; }
    VoxelTerrainDecalSystem& DecalSystem() override { return *this; }
    int64_t AddDecal(const TerrainDecalEdge* edges, uint32_t count, const TerrainDecalMaterial& material, float lowest,
                     float highest) override
    {
        // A zero lock word counts as unlocked. The call is counted and still carried out, so a
        // test checks callsWithoutLock afterwards.
        if (regionLock.lockWord.load() == 0)
            ++callsWithoutLock;
        // The edges are copied out of the caller's array, and a null name becomes "" because
        // std::string cannot be built from null.
        RecordedDecal d{std::vector<TerrainDecalEdge>(edges, edges + count), material.name.GetText() ? material.name.GetText() : "",
                        {}, material.second != nullptr, lowest, highest};
        // Unchecked downcast: a non-null first binder must be a ParkBoundsDecalParameters.
        auto* binder = static_cast<ParkBoundsDecalParameters*>(material.first);
        // Values are copied at the time of the add, so later changes to the binder do not show in
        // the record.
        for (int i = 0; i < 4; ++i)
            d.parameters[i] = binder ? binder->Values()[i] : 0.0f;
        // Keys start at 1 and are not reused after a removal, so 0 never names a decal here.
        const int64_t key = nextKey++;
        decals[key] = d;
        if (binder)
        {
            // One reference per key, even when several decals share a binder; RemoveDecal or the
            // destructor releases it.
            binder->AddRef();
            m_binders[key] = binder;
        }
        ++added;
        return key;
    }
    void RemoveDecal(int64_t key) override
    {
        if (regionLock.lockWord.load() == 0)
            ++callsWithoutLock;
        decals.erase(key);
        // A decal added without a binder has no entry here.
        auto b = m_binders.find(key);
        if (b != m_binders.end())
        {
            b->second->Release();
            m_binders.erase(b);
        }
        // Counts calls, including those whose key matched no decal.
        ++removed;
    }

    fTaskMutex regionLock;
    std::map<int64_t, RecordedDecal> decals;
    int64_t nextKey = 1;
    int added = 0;
    int removed = 0;
    int callsWithoutLock = 0;

private:
    std::map<int64_t, fMaterialParameterBinder*> m_binders;
};

class FakeTerrainLookup final : public ParkTerrainLookup
{
public:
    ParkBoundsTerrain* GetVoxelTerrain(EntityID entity) override
    {
        auto t = terrains.find(entity);
        // An unknown entity gives null, and find leaves the map without a new entry.
        return t == terrains.end() ? nullptr : t->second;
    }
    // Not owned: the test keeps each terrain alive while lookups can return it.
    std::map<EntityID, FakeDecalTerrain*> terrains;
};
