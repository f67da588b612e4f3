// The "ShopInteraction" and "ShopInteractionVendor" components: a shop serves one group at a time
// at its counter. It takes the front group of its freeform queue, walks the guests to the counter
// places, plays guest and vendor animations through the service, runs the purchase step, turns the
// guests away and walks them to the exit, then releases them ('gres'); 'stoc' marks the steps.
// Invariant: a record exists while its shop or its vendor component does, and is ready (state 1)
// exactly when both exist and nobody is served. Not locked: the guest simulation orders its
// callers.
#pragma once

#include "Src/Game/Facilities/AccessibilityReceiver.h"
#include "Src/Game/Facilities/ShopInteractionSettings.h"
#include "Src/Game/Facilities/ToiletInteractionComponentManager.h"
#include "Src/Game/Guests/GuestMover.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/time/fRandom.h"

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

class TransformManager;

namespace Game::Staff
{
class StaffDataComponentManager;
}

namespace Game::Attractions
{
class FreeformQueueComponentManager;
class FreeformQueueEntities;

// The purchase step and exit formation of a shop's groups are the same guest-side calls as a
// toilet's.
using ShopGuestSide = ToiletGuestSide;

struct ShopInteractionSpec
{
    EntityID servicePointEntity = kNoEntity;
    EntityID exitPointEntity = kNoEntity;
};

struct ShopInteractionVendorSpec
{
    EntityID shop = kNoEntity;
    float serviceTime = 0.0f;  // s, from the wait at the counter to the end of the service
    float timer = 0.0f;
};

// The vendor's motion graph on its "Visuals" child, by the visuals entity.
class ShopVendorGraph
{
public:
    virtual ~ShopVendorGraph() = default;
    // The vendor's "Visuals" child; kNoEntity for none.
    virtual EntityID VendorVisuals(EntityID vendor) = 0;
    // -1 when the class, action or variable is not in the visuals' motion graph.
    virtual int32_t FindLoopAction(EntityID visuals, const char* actionClass, const char* action) = 0;
    virtual int32_t FindVariable(EntityID visuals, const char* name) = 0;
    virtual void EnqueueLoopAction(EntityID visuals, int32_t action) = 0;
    virtual void SetVariable(EntityID visuals, int32_t variable, float value) = 0;
};

struct ShopInteractionRecord
{
    fTransformQ service{}, exit{};
    EntityID serviceEntity = kNoEntity, exitEntity = kNoEntity;
    EntityID shop = kNoEntity;
    EntityID vendor = kNoEntity;
    EntityID vendorVisuals = kNoEntity;
    EntityID firstGuest = kNoEntity;
    EntityID discomfortEntity = kNoEntity;
    float serviceTime = 0.0f;
    float timer = 0.0f;
    int32_t groupId = -1;
    int32_t finishLoopAction = -1, serveLoopAction = -1;
    int32_t waitVariable = -1;
    uint8_t state = 2;
    bool exitOnLeft = false;
    bool served = false;  // the group at the counter has had its purchase step
    uint8_t vendorAttributeA = 0, vendorAttributeB = 0;
};

struct GuestAtShopRecord
{
    fTransformQ exitPlace{};
    fTransformQ counterPlace{};
    EntityID shop = kNoEntity;
    EntityID nextGuest = kNoEntity;
    Guests::GuestPlaceRecord place;
};

class ShopInteractionComponentManager final : public ComponentManagerBase
{
public:
    // Service states.
    enum : uint8_t
    {
        kReady = 1,
        kNotReady = 2,
        kWalkingToCounter = 3,
        kServeLoop = 4,
        kGuestsAtCounter = 5,
        kWaiting = 6,
        kFinishLoop = 7,
        kCounterEnd = 8,
        kPurchase = 9,
        kLeaving = 10,
    };
    static constexpr float kPlaceSpacing = 0.6f;  // m between guests side by side
    static constexpr float kRowSpacing = 0.3f;    // m between rows
    static constexpr float kDiscomfortRadius = 0.8f;
    static constexpr float kDiscomfortAmount = 0.5f;
    static constexpr float kWalkBlendAfter = 0.2f;  // s into the leave turn

    ShopInteractionComponentManager();
    ~ShopInteractionComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Start() override;
    void Stop() override;
    int64_t GetSpecSize() const override { return sizeof(ShopInteractionSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    // Tests and worlds without a component set; the mover is initialised by the caller.
    void SetServices(Messaging::Manager* messaging, TransformManager* transforms, FreeformQueueComponentManager* queues,
                     FreeformQueueEntities* entities, ShopGuestSide* guestSide, ShopVendorGraph* vendors,
                     Crowd::CrowdAnimationFace* animation, Staff::StaffDataComponentManager* staff);
    void SetSettings(const ShopInteractionSettings& settings);
    // Takes the "Default" settings resource's record; without one the table stays empty (no
    // animation names, no lead on the service's end) and one content error says so.
    void LoadSettings(const ShopInteractionSettingsRecord* record);
    const ShopInteractionSettings& Settings() const { return m_settings; }
    Guests::GuestMover& Mover() { return m_mover; }

    // The vendor component's side.
    bool AddVendor(EntityID vendor, const ShopInteractionVendorSpec& spec, fStringA* error);
    void RemoveVendor(EntityID vendor);

    void Advance(float dt);
    void Advance() { Advance(TimeStep()); }
    void OnAccessibilityMessages(const Messaging::MessageBatch& batch);

    const ShopInteractionRecord* FindShop(EntityID shop) const;
    const GuestAtShopRecord* FindGuest(EntityID guest) const;
    // Groups whose purchase step has run so far.
    uint64_t GroupsServed() const { return m_groupsServed; }
    // Groups whose service ended before their purchase step so far, and groups taken to a counter
    // and not yet served now.
    uint64_t GroupsSentAway() const { return m_groupsSentAway; }
    uint64_t GroupsAtCounters() const;
    // Place i of a group at the counter.
    static fTransformQ CounterPlace(const fTransformQ& service, uint32_t i);

private:
    ShopInteractionRecord& Record(EntityID shop);
    void ReadTransforms(ShopInteractionRecord& r);
    void ServeNextGroup(ShopInteractionRecord& r);
    void FinishService(ShopInteractionRecord& r);
    void Leave(ShopInteractionRecord& r, float dt);
    void PostTransaction(const ShopInteractionRecord& r, int32_t kind) const;
    const ShopInteractionAnimEntry* Entry(const Guests::GuestPlaceRecord& place) const;
    void SetBase(const Guests::GuestPlaceRecord& place, uint32_t name, float playback, float blend) const;
    void QueueOneShot(const Guests::GuestPlaceRecord& place, uint32_t name, float blend) const;
    uint32_t LeaveTurn(const ShopInteractionRecord& r) const;
    template <typename F>
    void ForEachGuest(const ShopInteractionRecord& r, F&& f);

    Messaging::Manager* m_messaging = nullptr;
    TransformManager* m_transforms = nullptr;
    FreeformQueueComponentManager* m_queues = nullptr;
    FreeformQueueEntities* m_entities = nullptr;
    ShopGuestSide* m_guestSide = nullptr;
    ShopVendorGraph* m_vendors = nullptr;
    Crowd::CrowdAnimationFace* m_animation = nullptr;
    Staff::StaffDataComponentManager* m_staff = nullptr;
    Guests::GuestMover m_mover;
    AccessibilityReceiver m_accessibility;
    ShopInteractionSettings m_settings;
    const ShopInteractionAnimEntry* m_table[3][2] = {};
    std::map<EntityID, ShopInteractionRecord> m_shops;  // visited in id order
    std::unordered_map<EntityID, EntityID> m_vendorShop;
    std::unordered_map<EntityID, GuestAtShopRecord> m_guests;
    uint64_t m_groupsServed = 0;
    uint64_t m_groupsSentAway = 0;
    // The waiting members' playback rates come from a sequence of the manager's own.
    fRandomState m_random;
};

// The "ShopInteractionVendor" component, kept by the shop interaction manager.
class ShopInteractionVendorComponentManager final : public ComponentManagerBase
{
public:
    ShopInteractionVendorComponentManager();
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return sizeof(ShopInteractionVendorSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    void SetShops(ShopInteractionComponentManager* shops) { m_shops = shops; }

private:
    ShopInteractionComponentManager* m_shops = nullptr;
};
} // namespace Game::Attractions
