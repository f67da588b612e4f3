// The "GuestVisualCreator" component: a new guest's looks are built by the game script. Adding it
// calls the "MultipartHelper" object's "GeneratePeep" with the guest's body code and visuals seed
// under a new request token; the script queues the child "Visuals" with its parts under that token.
// Once every request of the token has completed and the guest logical manager knows the visuals
// entity, the activation task gives the guest the feature "visuals". Additions and the activation
// task run on the main thread: both may call the script.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

class LuaStateHolder;

namespace Game::Guests
{
class MultipartHelperScript;
struct GuestDataSpec;

// The body code ("CM" .. "AF") at gender + 2 age; "" outside the table.
const char* GuestBodyCode(uint32_t gender, uint32_t age);

class GuestVisualCreatorComponentManager final : public ComponentManagerBase
{
public:
    struct Links
    {
        std::function<int64_t()> takeRequestToken;
        std::function<bool(int64_t token)> haveRequestsCompleted;
        std::function<const GuestDataSpec*(EntityID guest)> guestData;
        std::function<EntityID(EntityID guest)> visualsOf;
        std::function<void(EntityID guest, uint32_t featureId)> activateFeature;
        // The visuals entity's parts looked up again once its creation has completed.
        std::function<void(EntityID visuals)> resolveParts;
    };

    // The script state the "MultipartHelper" object lives in; none without it.
    explicit GuestVisualCreatorComponentManager(LuaStateHolder* scriptState = nullptr);
    ~GuestVisualCreatorComponentManager() override;

    // Makes the "MultipartHelper" object in the world's script scope.
    void Construct(World* world, ScriptContextProvider* provider, Entity::ScriptTableReference* scriptTable) override;
    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    // Forgets only guests still waiting for their GuestData.
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    Links& GetLinks() { return m_links; }
    // Tests: an object made outside Construct (owned by the caller).
    void SetScript(MultipartHelperScript* script) { m_script = script; }
    MultipartHelperScript* Script() const { return m_script; }

    // A guest whose GuestData is not there yet waits for it (ActivateComponents tries again).
    void GeneratePeep(EntityID guest);
    // Runs on the main thread: it may call the script for guests whose data came late.
    void ActivateComponents();

    int32_t VisualsFeature() const { return m_visualsFeature; }
    void SetVisualsFeature(int32_t id) { m_visualsFeature = id; }
    uint64_t PendingCount() const { return m_pending.size(); }
    bool IsPending(EntityID guest) const { return m_pending.count(guest) != 0; }
    uint64_t Activated() const { return m_activated; }
    uint64_t ScriptFailures() const { return m_scriptFailures; }

private:
    Links m_links;
    LuaStateHolder* m_scriptState = nullptr;
    std::unique_ptr<MultipartHelperScript> m_ownScript;
    MultipartHelperScript* m_script = nullptr;
    int32_t m_visualsFeature = -1;
    // Guest -> token; ordered so that activations follow a fixed order.
    std::map<EntityID, int64_t> m_pending;
    std::set<EntityID> m_awaitingData;
    uint64_t m_activated = 0;
    uint64_t m_scriptFailures = 0;
};
} // namespace Game::Guests
