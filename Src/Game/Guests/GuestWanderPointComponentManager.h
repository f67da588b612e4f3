// The "GuestWanderPoint" component: the places an idle group walks to. The manager follows the
// crowd features of its points ('cdfa' makes a point usable, 'cdfr' unusable) and picks a random
// usable, reachable point other than the group's current one by a shuffle that stops at the first
// acceptable candidate. The shared permutation is taken by a compare-exchange, never waited for: a
// caller that loses it shuffles a private one.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/time/fRandom.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace Game::Crowd
{
class CrowdSimulation;
}

namespace Game::Guests
{
class GuestWanderPointComponentManager final : public ComponentManagerBase
{
public:
    // The crowd's route answer from a position to a goal entity: 0 no start part, 1 no route, 2 a
    // route. Everything but 1 counts as reachable.
    using RouteQuery = std::function<uint32_t(EntityID goal, const fVector3& from)>;

    GuestWanderPointComponentManager();
    ~GuestWanderPointComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Start() override;
    void Stop() override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Tests and worlds without a component set.
    void SetServices(Messaging::Manager* messaging, RouteQuery route);
    // Routes through the crowd's FindRoute.
    void SetCrowd(Crowd::CrowdSimulation* crowd);

    // 0 when no point is acceptable. Any thread. Draws from `random` when given, else from the
    // global generator.
    EntityID ChooseRandomWanderPoint(const fVector3& from, EntityID current, fRandomState* random = nullptr);
    bool IsWanderPointReachable(EntityID point, bool usable, const fVector3& from) const;
    // The point's usable flag; false for an entity that is no wander point.
    bool IsUsable(EntityID point) const;
    bool IsWanderPoint(EntityID point) const { return m_indexOfEntity.Find(point) != nullptr; }
    uint64_t Count() const { return m_wanderPoints.size(); }
    const std::vector<uint32_t>& Order() const { return m_order; }

    void OnFeatureMessages(const Messaging::MessageBatch& batch, uint8_t usable);

private:
    bool Acceptable(uint32_t index, const fVector3& from, EntityID current) const;

    std::vector<EntityID> m_wanderPoints;
    std::vector<std::atomic<uint8_t>> m_usable;
    std::vector<uint32_t> m_order;
    fHashMap<EntityID, uint32_t> m_indexOfEntity;
    std::atomic<uint32_t> m_orderBusy{0};
    RouteQuery m_route;
    Messaging::Manager* m_messaging = nullptr;
    Messaging::MessageReceiver* m_receivers[2] = {nullptr, nullptr};
    bool m_connected = false;
};
} // namespace Game::Guests
