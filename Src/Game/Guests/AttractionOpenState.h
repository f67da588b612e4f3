// The "AttractionOpenState" component: what the player asked of a ride (closed, testing, open),
// the counted reasons that forbid opening, testing or guests, and the placed entrances and exits,
// from which the effective state and the guest and ability flags follow. Counters change by atomic
// steps from any thread; the derived fields change only under the record's recursive lock, and a
// visible change posts one 'aosc'.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/world/Message.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace Messaging
{
class Manager;
}

namespace Game::Guests
{
// Requested states (the scripts' constants) and effective states.
enum : int32_t
{
    kAttractionClosed = 0,
    kAttractionTesting = 1,
    kAttractionOpen = 2,
};
enum : int32_t
{
    kOpenStateNone = 0,
    kOpenStateClosed = 1,
    kOpenStateTesting = 2,
    kOpenStateOpen = 3,
};
enum : uint32_t
{
    kGuestsMayEnter = 1u << 0,
    kGuestsMayExit = 1u << 1,
    kGuestsMayRide = 1u << 2,
    kCanBeTested = 1u << 0,
    kCanBeOpened = 1u << 1,
};

struct AttractionOpenState
{
    // Derived fields: written under the lock, read by the lock-free queries.
    std::atomic<int32_t> state{kOpenStateNone};
    std::atomic<uint32_t> guestAccessFlags{0};
    std::atomic<uint32_t> abilityFlags{0};
    std::atomic<int32_t> noOpenReasons{0};
    std::atomic<int32_t> noTestingReasons{0};
    std::atomic<int32_t> entranceCount{0};
    std::atomic<int32_t> exitCount{0};
    std::atomic<int32_t> noGuestsReasons{0};
    std::atomic<int32_t> requestedState{kAttractionClosed};
    std::recursive_mutex lock;

    // Recomputes state and flags; true when any of them changed.
    bool Update();
    bool Blocked() const;
};

class OpenStateChangedMessage final : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("aosc");
    static OpenStateChangedMessage* Create(Messaging::Manager& m);

    EntityID entity = 0;
    int32_t state = 0;
    uint32_t guestAccessFlags = 0;
    uint32_t abilityFlags = 0;

    explicit OpenStateChangedMessage(const MessageTypeInfo& type) : Message(type) {}
};

class AttractionOpenStateComponentManager final : public ComponentManagerBase
{
public:
    AttractionOpenStateComponentManager();
    ~AttractionOpenStateComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    // Tests and worlds without a component set.
    void SetMessaging(Messaging::Manager* messaging) { m_messages = messaging; }

    // Queries; an entity without a record answers false and 0.
    bool IsOpen(EntityID e) const { return StateOf(e) == kOpenStateOpen; }
    bool IsTesting(EntityID e) const { return StateOf(e) == kOpenStateTesting; }
    bool IsClosed(EntityID e) const { return StateOf(e) == kOpenStateClosed; }
    bool CanBeOpened(EntityID e) const { return (AbilityOf(e) & kCanBeOpened) != 0; }
    bool CanBeTested(EntityID e) const { return (AbilityOf(e) & kCanBeTested) != 0; }
    int32_t GetPlayerRequestedOpenState(EntityID e) const;
    uint32_t GuestAccessFlags(EntityID e) const;
    bool HasRecord(EntityID e) const { return Find(e) != nullptr; }

    void OpenAttraction(EntityID e) { Request(e, kAttractionOpen); }
    void TestAttraction(EntityID e) { Request(e, kAttractionTesting); }
    void CloseAttraction(EntityID e) { Request(e, kAttractionClosed); }

    void AddNoOpenReason(EntityID e) { Step(e, &AttractionOpenState::noOpenReasons, 1); }
    void RemoveNoOpenReason(EntityID e) { Step(e, &AttractionOpenState::noOpenReasons, -1); }
    void AddNoTestingReason(EntityID e) { Step(e, &AttractionOpenState::noTestingReasons, 1); }
    void RemoveNoTestingReason(EntityID e) { Step(e, &AttractionOpenState::noTestingReasons, -1); }
    void AddNoGuestsReason(EntityID e) { Step(e, &AttractionOpenState::noGuestsReasons, 1); }
    void RemoveNoGuestsReason(EntityID e) { Step(e, &AttractionOpenState::noGuestsReasons, -1); }
    void AddEntrance(EntityID e) { Step(e, &AttractionOpenState::entranceCount, 1); }
    void RemoveEntrance(EntityID e) { Step(e, &AttractionOpenState::entranceCount, -1); }
    void AddExit(EntityID e) { Step(e, &AttractionOpenState::exitCount, 1); }
    void RemoveExit(EntityID e) { Step(e, &AttractionOpenState::exitCount, -1); }

    // The record's counters for tests and logs (null without a record): valid until the record's
    // component is removed, so only for the thread that removes components.
    const AttractionOpenState* Find(EntityID e) const;

private:
    // A reference that keeps the record alive while a caller on another thread uses it, even
    // when the component is removed meanwhile (the removed record then changes nothing visible).
    std::shared_ptr<AttractionOpenState> Hold(EntityID e) const;
    std::shared_ptr<AttractionOpenState> HoldOrCreate(EntityID e);
    int32_t StateOf(EntityID e) const;
    uint32_t AbilityOf(EntityID e) const;
    void Request(EntityID e, int32_t requested);
    void Step(EntityID e, std::atomic<int32_t> AttractionOpenState::*counter, int32_t delta);
    void PostOpenStateChanged(EntityID e, AttractionOpenState& record);

    Messaging::Manager* m_messages = nullptr;
    // Records never move once made; the map itself is guarded so that additions from one thread
    // and lookups from others do not race. The map shares each record with the callers that hold it.
    mutable std::shared_mutex m_mapLock;
    std::unordered_map<EntityID, std::shared_ptr<AttractionOpenState>> m_records;
};
} // namespace Game::Guests
