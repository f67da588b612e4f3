// Vendor attributes and the costumed-character spawner.
#include "Src/Game/Facilities/StaffComponentManagers.h"

#include "Src/Game/Facilities/CostumedCharacters.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"

#include <cmath>

namespace Game::Staff
{
namespace
{
// Keeps the attribute pair of each vendor and brings costumed characters into the park one at a
// time. Spawner components only switch the attempts on, while requirement components hand their
// names to the spawner, which counts the accessible ones per name as messages arrive. Each frame
// Advance runs down a timer, lets ChooseCharacter pick, checks that the entrance lies on a usable
// grid cell and calls Spawn. Nothing can spawn until SetServices has given a world, and the counts
// follow accessibility messages only between Start and Stop.
constexpr const char* kFirstCharacter = kCostumedCharacters[0];
constexpr const char* kSecondCharacter = kCostumedCharacters[1];
constexpr const char* kRequiredCharacter = kCostumedCharacters[2];
// Lies just outside the drawn range of 0 to 8, so a drawn value can't be taken for another request
// to draw.
constexpr uint8_t kDrawVendorAttribute = 9;
} // namespace

StaffDataComponentManager::StaffDataComponentManager() : ComponentManagerBase(fStringA("StaffData")) {}

bool StaffDataComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* spec = static_cast<const StaffDataSpec*>(batch[i].spec);
        StaffAttributes& row = m_rows[batch[i].entity];
        // An entity added again starts from zeros, and a null spec leaves it there.
        row = StaffAttributes{};
        if (!spec)
            continue;
        row.vendorAttributeA = spec->vendorAttributeA;
        // Only attribute B is drawn; a 9 in attribute A is stored as it is. Rows that don't ask
        // for a draw leave the random sequence untouched.
        row.vendorAttributeB = spec->vendorAttributeB == kDrawVendorAttribute ? uint8_t(fRandomRange(m_random, 0, 8))
                                                                              : spec->vendorAttributeB;
    }
    return true;
}

void StaffDataComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (uint64_t i = 0; i < entities.Count(); ++i)
        m_rows.erase(entities[i]);
}

const StaffAttributes* StaffDataComponentManager::Find(EntityID entity) const
{
    auto it = m_rows.find(entity);
    // The pointer goes into the map's own row: it survives other insertions but not the removal of
    // this entity.
    return it == m_rows.end() ? nullptr : &it->second;
}

// A point outside the grid has no cell: its column or row would name another row's cell or lie
// past the table.
int64_t StaffGridCellIndex(const StaffGridLayout& g, float x, float z)
{
    // Guards the divisions below; a layout with a zero scaleB has no cells.
    if (g.scaleB == 0.0f)
        return -1;
    // Adding half the extent moves the zero point from the centre to the grid's low edge. With
    // origin 0, extent 40, scaleA 1 and scaleB 4, x = 3 gives 23 / 4 = 5.75, so column 5.
    const double column = std::floor(double(x - g.originX + g.extentX * 0.5f) * g.scaleA / g.scaleB);
    const double row = std::floor(double(z - g.originZ + g.extentZ * 0.5f) * g.scaleA / g.scaleB);
    // Floor puts a point just below the edge in column -1, where a plain cast would give 0.
    // Written as a negated test, it also turns away NaN, which fails every comparison.
    if (!(column >= 0.0 && column < double(g.cellsPerRow) && row >= 0.0 && row < double(g.rowCount)))
        return -1;
    // Rows follow each other in the table: row 2, column 5 with 10 cells per row is index 25.
    return int64_t(row) * g.cellsPerRow + int64_t(column);
}

StaffDebugSpawnerComponentManager::StaffDebugSpawnerComponentManager()
    : ComponentManagerBase(fStringA("StaffDebugSpawner")),
      m_accessibility([this](const Messaging::MessageBatch& b) { OnAccessibilityMessages(b); })
{
}

StaffDebugSpawnerComponentManager::~StaffDebugSpawnerComponentManager() = default;

void StaffDebugSpawnerComponentManager::SetServices(Messaging::Manager* messaging, StaffSpawnWorld* world)
{
    m_messaging = messaging;
    m_world = world;
}

void StaffDebugSpawnerComponentManager::Start()
{
    // Messaging given through SetServices wins; the engine's manager is only the fallback, so
    // SetServices has to come before Start to take effect.
    if (!m_messaging)
        m_messaging = GetMessagingManager();
    m_accessibility.Connect(m_messaging);
}

void StaffDebugSpawnerComponentManager::Stop() { m_accessibility.Disconnect(); }

bool StaffDebugSpawnerComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
        m_spawners.insert(batch[i].entity);
    return true;
}

void StaffDebugSpawnerComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    // Once the last spawner is gone Advance makes no more attempts, though characters already
    // spawned stay counted.
    for (uint64_t i = 0; i < entities.Count(); ++i)
        m_spawners.erase(entities[i]);
}

void StaffDebugSpawnerComponentManager::AddRequirement(EntityID entity, const char* name, bool startsInaccessible)
{
    // Any earlier requirement of the entity is dropped first, so its count isn't left behind. An
    // entity going from accessible "A" to accessible "B" takes A from 1 to 0 and B from 0 to 1.
    RemoveRequirements([&] {
        fLiteArray<EntityID> one;
        one.PushBack(entity);
        return one;
    }());
    Requirement& r = m_requirements[entity];
    // A null name becomes the empty string, since a std::string can't be built from null.
    r.name = name ? name : "";
    r.accessible = !startsInaccessible;
    // m_accessible[name] equals the number of stored requirements of that name that are
    // accessible; each place that changes one changes the other.
    if (r.accessible)
        ++m_accessible[r.name];
}

void StaffDebugSpawnerComponentManager::RemoveRequirements(const fLiteArray<EntityID>& entities)
{
    for (uint64_t i = 0; i < entities.Count(); ++i)
    {
        auto it = m_requirements.find(entities[i]);
        if (it == m_requirements.end())
            continue;
        // An inaccessible requirement was never counted or has been taken off already, so taking
        // it off here would push the unsigned count below zero.
        if (it->second.accessible)
            --m_accessible[it->second.name];
        m_requirements.erase(it);
    }
}

void StaffDebugSpawnerComponentManager::OnAccessibilityMessages(const Messaging::MessageBatch& batch)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* m = static_cast<const Guests::GuestDestinationBecameAccessibleMessage*>(batch[i]);
        auto it = m_requirements.find(m->destination);
        const bool accessible = m->accessible != 0;
        // Repeated messages with the same state are skipped; two "accessible" messages in a row
        // raise the count once.
        if (it == m_requirements.end() || it->second.accessible == accessible)
            continue;
        it->second.accessible = accessible;
        if (accessible)
            ++m_accessible[it->second.name];
        else
            --m_accessible[it->second.name];
    }
}

uint64_t StaffDebugSpawnerComponentManager::SpawnedCount(const char* character) const
{
    auto it = m_spawned.find(character);
    return it == m_spawned.end() ? 0 : it->second;
}

uint64_t StaffDebugSpawnerComponentManager::AccessibleRequirements(const char* name) const
{
    auto it = m_accessible.find(name);
    return it == m_accessible.end() ? 0 : it->second;
}

// The order is the priority. With 600 guests and nobody spawned, the first character is chosen now
// and the second at a later attempt; at 499 guests the second is passed over. Advance has checked
// m_world before calling.
const char* StaffDebugSpawnerComponentManager::ChooseCharacter() const
{
    const uint64_t guests = m_world->GuestCount();
    if (SpawnedCount(kFirstCharacter) == 0 && guests > 0)
        return kFirstCharacter;
    if (SpawnedCount(kSecondCharacter) == 0 && guests >= kSecondCharacterGuests)
        return kSecondCharacter;
    if (SpawnedCount(kRequiredCharacter) == 0 && guests > 0 && AccessibleRequirements(kRequiredCharacter) != 0)
        return kRequiredCharacter;
    return nullptr;
}

// Attempts wait while a condition before the choice fails (every frame); once a choice is tried
// the next attempt is a full interval away, whether or not it spawned.
void StaffDebugSpawnerComponentManager::Advance(float dt)
{
    // Comes before the early return, so the world is stepped even with no spawner or while the
    // timer runs.
    if (m_world)
        m_world->Stepped(dt);
    m_timer -= dt;
    // The timer starts at 0 and keeps falling while an attempt is blocked, so the attempt comes in
    // the first frame that meets the conditions. The world is asked about room last, only when an
    // attempt is due.
    if (m_spawners.empty() || m_timer >= 0.0f || !m_world || !m_world->CrowdGoalsHaveRoom())
        return;
    m_timer = kAttemptInterval;
    const char* character = ChooseCharacter();
    fTransformQ entrance;
    if (!character || !m_world->FirstEntrance(entrance))
        return;
    StaffGridLayout grid;
    if (!m_world->Grid(grid))
        return;
    const int64_t cell = StaffGridCellIndex(grid, entrance.position.X(), entrance.position.Z());
    // The negative result must be caught before the cast, which would turn -1 into a huge cell
    // number.
    if (cell < 0 || !m_world->CellHasGridSegment(uint32_t(cell)))
        return;
    Spawn(character, entrance);
}

void StaffDebugSpawnerComponentManager::Spawn(const char* character, const fTransformQ& entrance)
{
    const uint32_t group = m_world->AllocateGroup();
    // Maps a draw from 0 to 1 onto -1 to 1, so 0.75 moves the character half a unit along x. The
    // height is looked up afterwards, at the shifted point, with the entrance's height as the
    // fallback.
    const float x = entrance.position.X() + (fRandomFloat(m_random) * 2.0f - 1.0f);
    const float z = entrance.position.Z() + (fRandomFloat(m_random) * 2.0f - 1.0f);
    const float y = m_world->GroundHeight(x, z, entrance.position.Y());
    m_world->SpawnCharacter(character, fTransformQ{entrance.orientation, fVector3(x, y, z)}, group);
    ++m_totalSpawned;
    // Counting at the request itself keeps ChooseCharacter from picking this character again.
    ++m_spawned[character];
}

StaffDebugSpawnerRequirementComponentManager::StaffDebugSpawnerRequirementComponentManager()
    : ComponentManagerBase(fStringA("StaffDebugSpawnerRequirement"))
{
}

void StaffDebugSpawnerRequirementComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    if (set)
        m_spawner = dynamic_cast<StaffDebugSpawnerComponentManager*>(FindComponentManagerByName(*set, "StaffDebugSpawner"));
}

bool StaffDebugSpawnerRequirementComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* spec = static_cast<const StaffDebugSpawnerRequirementSpec*>(batch[i].spec);
        // Without a spawner the requirement is dropped, not kept for later, so Init or SetSpawner
        // has to come before the first addition.
        if (m_spawner && spec)
            m_spawner->AddRequirement(batch[i].entity, spec->name, spec->startsInaccessible != 0);
    }
    return true;
}

void StaffDebugSpawnerRequirementComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    if (m_spawner)
        m_spawner->RemoveRequirements(entities);
}
} // namespace Game::Staff
