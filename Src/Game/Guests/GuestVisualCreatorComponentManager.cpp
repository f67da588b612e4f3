// Guests' visuals made by the game script and the "visuals" feature given once they exist.
#include "Src/Game/Guests/GuestVisualCreatorComponentManager.h"

#include "Src/Game/Guests/GuestDataComponentManager.h"
#include "Src/Game/Guests/GuestLogicalComponentManager.h"
#include "Src/Game/Guests/GuestVisualComponentManager.h"
#include "Src/Game/Guests/MultipartHelperScript.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/World.h"
#include "script/vm/Lua.h"

namespace Game::Guests
{
// Has the script build each guest's visuals and gives the guest a feature once they exist.
// GeneratePeep either parks the guest in m_awaitingData until its data is there, or calls the
// script under a new token and files the guest in m_pending. ActivateComponents retries the parked
// guests first, then polls the pending ones. The body code passed along comes from gender + 2 *
// age: gender 1 and age 2 give 5, "AF". Gender is tested by itself because gender 2 with age 0
// would otherwise read as "TM".
const char* GuestBodyCode(uint32_t gender, uint32_t age)
{
    static const char* const kBodyCodes[6] = {"CM", "CF", "TM", "TF", "AM", "AF"};
    const uint32_t index = gender + 2 * age;
    return gender < 2 && index < 6 ? kBodyCodes[index] : "";
}

GuestVisualCreatorComponentManager::GuestVisualCreatorComponentManager(LuaStateHolder* scriptState)
    : ComponentManagerBase(fStringA("GuestVisualCreator")), m_scriptState(scriptState)
{
    SetAddThread(ComponentThread::Main);
}

GuestVisualCreatorComponentManager::~GuestVisualCreatorComponentManager() = default;

void GuestVisualCreatorComponentManager::Construct(World* world, ScriptContextProvider* provider,
                                                   Entity::ScriptTableReference* scriptTable)
{
    if (m_scriptState)
    {
        auto script = std::make_unique<MultipartHelperScript>();
        // The object is adopted only after Create succeeds; a failed one is destroyed at the end
        // of this block and m_script keeps its former value. m_ownScript holds the ownership,
        // while m_script is the pointer used for calls and may also point to a caller's object.
        if (script->Create(m_scriptState, world))
        {
            m_ownScript = std::move(script);
            m_script = m_ownScript.get();
        }
    }
    ComponentManagerBase::Construct(world, provider, scriptTable);
}

void GuestVisualCreatorComponentManager::Configure()
{
    ComponentRegistries* registries = GetRegistries();
    // Without registries m_visualsFeature is left as it was; at its initial -1, ActivateComponents
    // does not ask the entity manager for the feature.
    if (!registries)
        return;
    // "guestdata" is registered but not required before the addition: the guest's GuestData may
    // be added after this component in the same creation, so GeneratePeep waits for it instead.
    registries->features.FindOrRegister(fStringA("guestdata"));
    m_visualsFeature = int32_t(registries->features.FindOrRegister(fStringA("visuals")));
    AddProvidedFeature(uint32_t(m_visualsFeature), true, 1);
}

void GuestVisualCreatorComponentManager::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    if (set)
    {
        if (auto* data = static_cast<GuestDataComponentManager*>(FindComponentManagerByName(*set, "GuestData")))
            m_links.guestData = [data](EntityID guest) { return data->Find(guest); };
        if (auto* logical = static_cast<GuestLogicalComponentManager*>(FindComponentManagerByName(*set, "GuestLogical")))
            m_links.visualsOf = [logical](EntityID guest) { return logical->GetVisualsEntityID(guest); };
        if (auto* parts = static_cast<GuestVisualComponentManager*>(FindComponentManagerByName(*set, "GuestVisual")))
            m_links.resolveParts = [parts](EntityID visuals) { parts->ResolveMissingParts(visuals); };
    }
    if (world)
        if (Entity::EntityManagerImpl* entities = world->GetEntityManager())
        {
            m_links.takeRequestToken = [entities] { return int64_t(entities->TakeRequestToken()); };
            m_links.haveRequestsCompleted = [entities](int64_t token) {
                return entities->HaveRequestsCompleted(uint64_t(token));
            };
        }
}

void GuestVisualCreatorComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        m_awaitingData.erase(e);
}

bool GuestVisualCreatorComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
        GeneratePeep(row.entity);
    return true;
}

void GuestVisualCreatorComponentManager::GeneratePeep(EntityID guest)
{
    const GuestDataSpec* data = m_links.guestData ? m_links.guestData(guest) : nullptr;
    // No data and no data source are different cases. With a source that has nothing yet, the
    // guest waits; without any source, the script is called at once with an empty body code and
    // seed 0.
    if (!data && m_links.guestData)
    {
        m_awaitingData.insert(guest);
        return;
    }
    m_awaitingData.erase(guest);
    const char* body = data ? GuestBodyCode(data->gender, data->age) : "";
    const uint64_t seed = data ? data->visualsSeed : 0;
    // The token is taken before the call because the script receives it as an argument. It is 0
    // when there is no token source.
    const int64_t token = m_links.takeRequestToken ? m_links.takeRequestToken() : 0;
    bool called = false;
    if (m_script)
        called = m_script->CallMethod(
            "GeneratePeep",
            [body, seed, guest, token](Kestro::Lua::lua_State* S) {
                // The script sees body code, seed, guest and token in this order, and the returned
                // 4 has to match the number of pushes.
                Kestro::Lua::lua_pushstring(S, body);
                Kestro::Lua::lua_pushinteger(S, Kestro::Lua::lua_Integer(seed));
                Kestro::Lua::lua_pushinteger(S, Kestro::Lua::lua_Integer(guest));
                Kestro::Lua::lua_pushinteger(S, Kestro::Lua::lua_Integer(token));
                return 4;
            },
            0, nullptr);
    // A failed call is reported by the script object; the guest still waits for visuals.
    m_scriptFailures += !called;
    // A second call for the same guest replaces the token, so only the newest one is polled.
    m_pending[guest] = token;
}

void GuestVisualCreatorComponentManager::ActivateComponents()
{
    // Guests whose GuestData came after this component: their visuals are made now.
    if (!m_awaitingData.empty())
    {
        std::set<EntityID> waiting;
        // GeneratePeep erases from m_awaitingData, and the loop puts guests back into it, so the
        // walk goes over a swapped-out copy whose iterators stay valid.
        waiting.swap(m_awaitingData);
        for (EntityID guest : waiting)
            if (m_links.guestData(guest))
                GeneratePeep(guest);
            else
                m_awaitingData.insert(guest);
    }
    for (auto it = m_pending.begin(); it != m_pending.end();)
    {
        const EntityID guest = it->first;
        // Without a completion query the requests count as completed. The visuals entity is asked
        // for only after that, and a guest without one stays pending for the next run.
        const bool done = !m_links.haveRequestsCompleted || m_links.haveRequestsCompleted(it->second);
        const EntityID visuals = done && m_links.visualsOf ? m_links.visualsOf(guest) : kNoEntity;
        if (visuals == kNoEntity)
        {
            ++it;
            continue;
        }
        // The parts are looked up again before the feature is given, so nothing that waits for the
        // feature runs ahead of this second lookup.
        if (m_links.resolveParts)
            m_links.resolveParts(visuals);
        // A set activateFeature link takes the place of the entity manager's activation.
        if (m_links.activateFeature)
            m_links.activateFeature(guest, uint32_t(m_visualsFeature));
        else if (GetEntityManager() && m_visualsFeature >= 0)
            ActivateFeatureForEntity(guest, uint32_t(m_visualsFeature));
        ++m_activated;
        // Erasing yields the next iterator, which is why the loop header has no increment.
        it = m_pending.erase(it);
    }
}
} // namespace Game::Guests
