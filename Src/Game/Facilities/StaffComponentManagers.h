// Staff: the "StaffData" attributes of a vendor's visuals, read by the shop that the vendor
// serves, and the costumed-character spawner ("StaffDebugSpawner"), which brings each character
// into the park once, at a park entrance that lies on the crowd's grid: "VodiZovavar" once the
// park has guests, "ZudoziDira" at 500 guests, "RaradAdev" while a requirement of that name
// ("StaffDebugSpawnerRequirement") is accessible. Counts only grow: a character is spawned at
// most once per world.
#pragma once

#include "Src/Game/Facilities/AccessibilityReceiver.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/time/fRandom.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

namespace Game::Staff
{
struct StaffDataSpec
{
    uint8_t vendorAttributeA = 0;
    uint8_t vendorAttributeB = 0;  // 9: one of 0 to 8, drawn when added
};

struct StaffAttributes
{
    uint8_t vendorAttributeA = 0;
    uint8_t vendorAttributeB = 0;
};

class StaffDataComponentManager final : public ComponentManagerBase
{
public:
    StaffDataComponentManager();
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    int64_t GetSpecSize() const override { return sizeof(StaffDataSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    // Null for an entity without the component.
    const StaffAttributes* Find(EntityID entity) const;

private:
    std::unordered_map<EntityID, StaffAttributes> m_rows;
    // Drawn attributes come from a sequence of the manager's own.
    fRandomState m_random;
};

// The crowd grid's cell layout: cells of `scaleB / scaleA` metres over `extent` round `origin`.
struct StaffGridLayout
{
    float originX = 0.0f, originZ = 0.0f;
    float extentX = 0.0f, extentZ = 0.0f;
    float scaleA = 1.0f, scaleB = 4.0f;
    uint32_t cellsPerRow = 0, rowCount = 0;
};
// The index of the cell holding (x, z); -1 outside the grid.
int64_t StaffGridCellIndex(const StaffGridLayout& grid, float x, float z);

// What the spawner asks of its world.
class StaffSpawnWorld
{
public:
    virtual ~StaffSpawnWorld() = default;
    // The crowd goal table can take the character's goal (its storage holds more than one row).
    virtual bool CrowdGoalsHaveRoom() = 0;
    virtual uint64_t GuestCount() = 0;
    // The first park entrance's world transform; false without one.
    virtual bool FirstEntrance(fTransformQ& out) = 0;
    // False without a crowd grid.
    virtual bool Grid(StaffGridLayout& out) = 0;
    virtual bool CellHasGridSegment(uint32_t cell) = 0;
    virtual uint32_t AllocateGroup() = 0;
    // The crowd's ground height at (x, z); `fallback` where it reports none.
    virtual float GroundHeight(float x, float z, float fallback) = 0;
    // Queues the character's prefab at the transform for the group.
    virtual void SpawnCharacter(const char* prefab, const fTransformQ& at, uint32_t group) = 0;
    // Every frame the spawner steps, before its attempt: the world may follow what it spawned.
    virtual void Stepped(float) {}
};

class StaffDebugSpawnerComponentManager final : public ComponentManagerBase
{
public:
    static constexpr float kAttemptInterval = 5.0f;
    static constexpr uint64_t kSecondCharacterGuests = 500;

    StaffDebugSpawnerComponentManager();
    ~StaffDebugSpawnerComponentManager() override;

    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void Start() override;
    void Stop() override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    void SetServices(Messaging::Manager* messaging, StaffSpawnWorld* world);
    // The park the characters are spawned into (null before SetServices).
    StaffSpawnWorld* SpawnWorld() const { return m_world; }

    void AddRequirement(EntityID entity, const char* name, bool startsInaccessible);
    void RemoveRequirements(const fLiteArray<EntityID>& entities);
    void OnAccessibilityMessages(const Messaging::MessageBatch& batch);
    void Advance(float dt);
    // The frame task, with the manager's step time.
    void Advance() { Advance(TimeStep()); }

    uint64_t SpawnedCount(const char* character) const;
    uint64_t TotalSpawned() const { return m_totalSpawned; }
    uint64_t AccessibleRequirements(const char* name) const;
    float Timer() const { return m_timer; }

private:
    const char* ChooseCharacter() const;
    void Spawn(const char* character, const fTransformQ& entrance);

    Messaging::Manager* m_messaging = nullptr;
    StaffSpawnWorld* m_world = nullptr;
    Attractions::AccessibilityReceiver m_accessibility;
    std::set<EntityID> m_spawners;
    float m_timer = 0.0f;
    std::map<std::string, uint64_t> m_spawned;
    uint64_t m_totalSpawned = 0;
    // The characters' places by the entrance come from a sequence of the spawner's own.
    fRandomState m_random;
    struct Requirement
    {
        std::string name;
        bool accessible = false;
    };
    std::unordered_map<EntityID, Requirement> m_requirements;
    std::map<std::string, uint64_t> m_accessible;
};

struct StaffDebugSpawnerRequirementSpec
{
    const char* name = nullptr;
    uint8_t startsInaccessible = 0;
};

class StaffDebugSpawnerRequirementComponentManager final : public ComponentManagerBase
{
public:
    StaffDebugSpawnerRequirementComponentManager();
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return sizeof(StaffDebugSpawnerRequirementSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    void SetSpawner(StaffDebugSpawnerComponentManager* spawner) { m_spawner = spawner; }

private:
    StaffDebugSpawnerComponentManager* m_spawner = nullptr;
};
} // namespace Game::Staff
