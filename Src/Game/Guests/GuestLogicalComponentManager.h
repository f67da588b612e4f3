// The "GuestLogical" component: which entity is a guest's visuals entity. The pairs come from the
// GuestVisual manager's 'regv' and go with its 'urgv'; a guest without a pair is answered by a
// search for its child "Visuals" (not cached). Readers may run beside the message handlers, so
// the cache is guarded.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <functional>
#include <shared_mutex>
#include <unordered_map>

namespace Game::Guests
{
class GuestLogicalComponentManager final : public ComponentManagerBase
{
public:
    GuestLogicalComponentManager();
    ~GuestLogicalComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Start() override;
    void Stop() override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch&, fStringA*) override { return true; }
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // The entity search relative to an entity (Init takes the world's).
    void SetPathLookup(std::function<EntityID(EntityID from, const char* path)> lookup) { m_findByPath = std::move(lookup); }
    void SetMessaging(Messaging::Manager* messaging) { m_messaging = messaging; }

    EntityID GetVisualsEntityID(EntityID guest) const;
    // The message handlers, one message each.
    void Register(EntityID guest, EntityID visuals);
    void Unregister(EntityID guest);
    uint64_t CachedCount() const;

private:
    mutable std::shared_mutex m_lock;
    std::unordered_map<EntityID, EntityID> m_visuals;
    std::function<EntityID(EntityID, const char*)> m_findByPath;
    Messaging::Manager* m_messaging = nullptr;
    Messaging::MessageReceiver* m_receivers[2] = {};
    bool m_connected = false;
};
} // namespace Game::Guests
