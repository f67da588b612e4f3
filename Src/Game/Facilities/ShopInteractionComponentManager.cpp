// Shop service: taking a group, the walk to the counter, the timed service with its animations,
// the purchase, the turn away and the walk to the exit.
#include "Src/Game/Facilities/ShopInteractionComponentManager.h"

#include "Src/Game/Crowd/CrowdLocomotionFaces.h"
#include "Src/Game/Crowd/GroundTransforms.h"
#include "Src/Game/Facilities/FreeformQueueComponentManager.h"
#include "Src/Game/Facilities/StaffComponentManagers.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/time/fRandom.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/World.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Runs each shop as a small state machine that takes the front group from the shop's queue, walks
// it to the counter, times the service, completes the purchase and walks the group out. Shop and
// vendor arrive separately and in either order; they share one record, which is ready only when
// both are there. Guests at a shop have records of their own, linked from the shop's first guest
// in place order. Advance moves each shop on, while removal of the shop or vendor, or loss of
// access, cuts a service short through FinishService, which also ends a normal visit. Settings
// have to be loaded before vendors are added, since AddVendor looks up the vendor's actions by the
// names in them.
KESTRO_LOG_CHANNEL(g_logShopInteraction, "Facilities");

namespace Game::Attractions
{
namespace
{
constexpr float kQuarterTurn = 1.57079633f;
// Sideways steps in an even row: the middle first, then one to each side.
constexpr float kEvenLateral[3] = {0.0f, -1.0f, 1.0f};

fVector3 Add(const fVector3& a, const fVector3& b) { return fVector3(a.X() + b.X(), a.Y() + b.Y(), a.Z() + b.Z()); }

float Distance(const fVector3& a, const fVector3& b)
{
    const float dx = a.X() - b.X(), dy = a.Y() - b.Y(), dz = a.Z() - b.Z();
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
} // namespace

ShopInteractionComponentManager::ShopInteractionComponentManager()
    : ComponentManagerBase(fStringA("ShopInteraction")),
      m_accessibility([this](const Messaging::MessageBatch& b) { OnAccessibilityMessages(b); })
{
}

ShopInteractionComponentManager::~ShopInteractionComponentManager() = default;

void ShopInteractionComponentManager::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    m_messaging = GetMessagingManager();
    // Done before the early return below, so that settings are loaded even when there is no
    // component set.
    if (ResourceContext* context = world ? world->GetResourceContext() : nullptr)
    {
        // The data stays with the content the world keeps loaded.
        ResourceReference resource{fStringA("Default:shopinteractionsettings"), context};
        LoadSettings(static_cast<const ShopInteractionSettingsRecord*>(resource.Data()));
    }
    if (!set)
        return;
    m_transforms = static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform"));
    m_queues = dynamic_cast<FreeformQueueComponentManager*>(FindComponentManagerByName(*set, "FreeformQueue"));
    m_staff = dynamic_cast<Staff::StaffDataComponentManager*>(FindComponentManagerByName(*set, "StaffData"));
}

void ShopInteractionComponentManager::SetServices(Messaging::Manager* messaging, TransformManager* transforms,
                                                  FreeformQueueComponentManager* queues, FreeformQueueEntities* entities,
                                                  ShopGuestSide* guestSide, ShopVendorGraph* vendors,
                                                  Crowd::CrowdAnimationFace* animation,
                                                  Staff::StaffDataComponentManager* staff)
{
    m_messaging = messaging;
    m_transforms = transforms;
    m_queues = queues;
    m_entities = entities;
    m_guestSide = guestSide;
    m_vendors = vendors;
    m_animation = animation;
    m_staff = staff;
}

// A combination listed twice takes the later entry; combinations past the table are dropped.
void ShopInteractionComponentManager::SetSettings(const ShopInteractionSettings& settings)
{
    // Copied first, because the table points into the manager's own entries; pointers into the
    // argument would dangle once the caller lets it go.
    m_settings = settings;
    for (auto& row : m_table)
        row[0] = row[1] = nullptr;
    // The bounds test keeps the writes inside the table of 3 ages by 2 genders.
    for (const ShopInteractionAnimEntry& e : m_settings.entries)
        if (e.ageGroup < 3 && e.gender < 2)
            m_table[e.ageGroup][e.gender] = &e;
}

// Without a record the default settings replace the old ones, so no table entry from earlier
// settings lives on.
void ShopInteractionComponentManager::LoadSettings(const ShopInteractionSettingsRecord* record)
{
    if (record)
    {
        SetSettings(ReadShopInteractionSettings(*record));
        return;
    }
    SetSettings(ShopInteractionSettings());
    fLogError(g_logShopInteraction, "Facilities",
              "ShopInteraction: no \"Default\" ShopInteractionSettings resource; shops serve without animations");
}

void ShopInteractionComponentManager::Start() { m_accessibility.Connect(m_messaging); }

void ShopInteractionComponentManager::Stop() { m_accessibility.Disconnect(); }

// Creates the record on first use, which lets a vendor register before its shop has been added.
ShopInteractionRecord& ShopInteractionComponentManager::Record(EntityID shop) { return m_shops[shop]; }

bool ShopInteractionComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* spec = static_cast<const ShopInteractionSpec*>(batch[i].spec);
        ShopInteractionRecord& r = Record(batch[i].entity);
        r.shop = batch[i].entity;
        if (spec)
        {
            r.serviceEntity = spec->servicePointEntity;
            r.exitEntity = spec->exitPointEntity;
        }
        ReadTransforms(r);
        // While a group is being served the state is left alone, so that the service carries on.
        if (r.groupId < 0)
            r.state = r.vendor != kNoEntity ? kReady : kNotReady;
    }
    return true;
}

void ShopInteractionComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (uint64_t i = 0; i < entities.Count(); ++i)
    {
        auto it = m_shops.find(entities[i]);
        if (it == m_shops.end())
            continue;
        ShopInteractionRecord& r = it->second;
        // Has to run while r.shop is still set, since the exit message names the shop.
        if (r.groupId >= 0)
            FinishService(r);
        // With a vendor still present the record stays, without a shop, so that the vendor is
        // found again if the shop comes back. RemoveVendor erases it when the vendor goes as well.
        if (r.vendor == kNoEntity)
        {
            m_shops.erase(it);
            continue;
        }
        r.shop = kNoEntity;
        r.state = kNotReady;
    }
}

void ShopInteractionComponentManager::ReadTransforms(ShopInteractionRecord& r)
{
    auto read = [this](EntityID e) {
        return m_transforms && e != kNoEntity ? m_transforms->GetWorldTransform(e)
                                              : fTransformQ{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
    };
    r.service = read(r.serviceEntity);
    r.exit = read(r.exitEntity);
    const fVector3 x = Crowd::QuatRotate(r.service.orientation, fVector3(1.0f, 0.0f, 0.0f));
    const fVector3& s = r.service.position;
    const fVector3& e = r.exit.position;
    // The sign of the exit's offset along the service point's X axis. With an unrotated service
    // point at the origin, an exit at (-2, 0, 3) gives -2 and lies on the left; an exit straight
    // ahead gives 0 and counts as right. The choice picks the turn animation, turn time and side
    // step used on leaving.
    r.exitOnLeft = (e.X() - s.X()) * x.X() + (e.Y() - s.Y()) * x.Y() + (e.Z() - s.Z()) * x.Z() < 0.0f;
}

bool ShopInteractionComponentManager::AddVendor(EntityID vendor, const ShopInteractionVendorSpec& spec, fStringA* error)
{
    ShopInteractionRecord& r = Record(spec.shop);
    // The first vendor stays, and the second is refused before anything of the record is changed.
    if (r.vendor != kNoEntity)
    {
        if (error)
        {
            char text[96];
            std::snprintf(text, sizeof(text), "Adding multiple vendors to shop entity %llu.",
                          static_cast<unsigned long long>(spec.shop));
            *error = fStringA(text);
        }
        return false;
    }
    r.vendor = vendor;
    r.serviceTime = spec.serviceTime;
    r.timer = spec.timer;
    // The way back from vendor to shop, as RemoveVendor is given the vendor alone.
    m_vendorShop[vendor] = spec.shop;
    r.vendorVisuals = m_vendors ? m_vendors->VendorVisuals(vendor) : kNoEntity;
    // Both attributes are sent with every transaction message of the shop.
    if (const Staff::StaffAttributes* a = m_staff ? m_staff->Find(r.vendorVisuals) : nullptr)
    {
        r.vendorAttributeA = a->vendorAttributeA;
        r.vendorAttributeB = a->vendorAttributeB;
    }
    if (m_vendors && r.vendorVisuals != kNoEntity)
    {
        // Looked up once here and kept as indices. A negative index means there is none, and
        // Advance then skips that vendor action while the service runs on.
        const char* actionClass = m_settings.vendorActionClass.CStr();
        r.finishLoopAction = m_vendors->FindLoopAction(r.vendorVisuals, actionClass, m_settings.finishLoopActionName.CStr());
        r.serveLoopAction = m_vendors->FindLoopAction(r.vendorVisuals, actionClass, m_settings.serveLoopActionName.CStr());
        r.waitVariable = m_vendors->FindVariable(r.vendorVisuals, m_settings.waitVariableName.CStr());
    }
    if (r.groupId < 0)
        r.state = r.shop != kNoEntity ? kReady : kNotReady;
    return true;
}

// A vendor leaving mid-service ends the service as the shop's removal does.
void ShopInteractionComponentManager::RemoveVendor(EntityID vendor)
{
    auto v = m_vendorShop.find(vendor);
    if (v == m_vendorShop.end())
        return;
    // Looked up before the vendor's entry is erased, because the key is read from that entry.
    auto it = m_shops.find(v->second);
    m_vendorShop.erase(v);
    if (it == m_shops.end())
        return;
    ShopInteractionRecord& r = it->second;
    if (r.groupId >= 0)
        FinishService(r);
    r.vendor = r.vendorVisuals = kNoEntity;
    r.finishLoopAction = r.serveLoopAction = r.waitVariable = -1;
    // FinishService may just have set the state to ready, as the vendor was still in the record
    // then; without this line the shop would take a group with nobody to serve it.
    if (r.state == kReady)
        r.state = kNotReady;
    if (r.shop == kNoEntity)
        m_shops.erase(it);
}

// Places run three to a row, and odd rows are shifted by half a step so that guests look past
// those in front. Sideways steps are 0, -1, 1 in row 0 and -0.5, 0.5, -1.5 in row 1, so guest 4
// (row 1, second place) stands at 0.5. Place 0 is the service point itself.
fTransformQ ShopInteractionComponentManager::CounterPlace(const fTransformQ& service, uint32_t i)
{
    const uint32_t row = i / 3, k = i % 3;
    const float lateral = row % 2 == 0 ? kEvenLateral[k] : -0.5f - kEvenLateral[k];
    const fVector3 x = Crowd::QuatRotate(service.orientation, fVector3(1.0f, 0.0f, 0.0f));
    const fVector3 z = Crowd::QuatRotate(service.orientation, fVector3(0.0f, 0.0f, 1.0f));
    const float a = kPlaceSpacing * lateral, b = -kRowSpacing * float(row);
    return fTransformQ{service.orientation,
                       fVector3(service.position.X() + x.X() * a + z.X() * b, service.position.Y() + x.Y() * a + z.Y() * b,
                                service.position.Z() + x.Z() * a + z.Z() * b)};
}

template <typename F>
void ShopInteractionComponentManager::ForEachGuest(const ShopInteractionRecord& r, F&& f)
{
    // The link is read before the callback runs, so the walk does not depend on the record
    // afterwards. A guest without a record ends the walk.
    for (EntityID g = r.firstGuest; g != kNoEntity;)
    {
        auto it = m_guests.find(g);
        if (it == m_guests.end())
            break;
        g = it->second.nextGuest;
        f(it->first, it->second);
    }
}

void ShopInteractionComponentManager::ServeNextGroup(ShopInteractionRecord& r)
{
    FrontGroup front;
    // Taking the group removes it from the queue for good, so from here on this record alone
    // accounts for it until FinishService.
    if (!m_queues || !m_queues->TakeFrontGroup(r.shop, front) || front.count <= 0)
        return;
    const uint32_t n = uint32_t(std::min(front.count, 6));
    fVector3 at[6], placeAt[6];
    fTransformQ places[6];
    for (uint32_t i = 0; i < n; ++i)
    {
        fTransformQ t{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        m_mover.GuestTransform(front.guests[i], t);
        at[i] = t.position;
        places[i] = CounterPlace(r.service, i);
        placeAt[i] = places[i].position;
    }
    uint32_t placeToGuest[6] = {};
    // Pairs guests with counter places from where they stand now; entry p names the guest for
    // place p.
    Guests::GuestMover::AssignPlaces(at, placeAt, n, placeToGuest);
    r.state = kWalkingToCounter;
    // The walk does not count towards the service time: the timer next runs in kWaiting.
    r.timer = 0.0f;
    r.groupId = int32_t(front.groupId);
    r.served = false;
    PostTransaction(r, 0);

    // The guest at place 0, right at the service point, becomes the first guest, the one who plays
    // the counter animations.
    EntityID inPlaceOrder[6] = {};
    for (uint32_t p = 0; p < n; ++p)
        inPlaceOrder[p] = front.guests[placeToGuest[p]];
    // Sideways and forward offsets in the exit's own frame. They stay zero without a guest side,
    // and the whole group then heads for the exit point itself.
    float offsets[6][2] = {};
    if (m_guestSide)
        m_guestSide->LeaveOffsets(front.groupId, inPlaceOrder, n, offsets);
    r.firstGuest = inPlaceOrder[0];
    for (uint32_t p = 0; p < n; ++p)
    {
        // Reset first, then filled: a reset after FillPlaceRecord would wipe the place record.
        GuestAtShopRecord& g = m_guests[inPlaceOrder[p]];
        g = GuestAtShopRecord{};
        g.shop = r.shop;
        g.counterPlace = places[p];
        // The last guest's link is kNoEntity, which ends the walks in ForEachGuest and
        // FinishService.
        g.nextGuest = p + 1 < n ? inPlaceOrder[p + 1] : kNoEntity;
        m_mover.FillPlaceRecord(inPlaceOrder[p], g.place);
        g.exitPlace = fTransformQ{
            r.exit.orientation,
            Add(r.exit.position, Crowd::QuatRotate(r.exit.orientation, fVector3(offsets[p][0], 0.0f, offsets[p][1])))};
    }
    // Stands at place 0 for the whole visit and is destroyed in FinishService.
    r.discomfortEntity =
        m_entities ? m_entities->CreateDiscomfort(places[0], kDiscomfortRadius, kDiscomfortAmount, -1) : kNoEntity;
}

// Groups taken from a queue whose purchase is still to come; those already walking out are left
// out.
uint64_t ShopInteractionComponentManager::GroupsAtCounters() const
{
    uint64_t n = 0;
    for (const auto& [entity, r] : m_shops)
        n += r.groupId >= 0 && !r.served ? 1 : 0;
    return n;
}

// The single way out of a visit, finished or cut short. A taken group is counted once: as served
// at the purchase, or here as sent away if it never got that far.
void ShopInteractionComponentManager::FinishService(ShopInteractionRecord& r)
{
    if (r.groupId >= 0 && !r.served)
        ++m_groupsSentAway;
    if (m_messaging && r.groupId >= 0)
        Guests::GroupExitedShopMessage::Post(*m_messaging, r.groupId, r.shop);
    for (EntityID g = r.firstGuest; g != kNoEntity;)
    {
        auto it = m_guests.find(g);
        if (it == m_guests.end())
            break;
        // The next guest is read before the erase, which destroys the link.
        g = it->second.nextGuest;
        m_guests.erase(it);
    }
    if (m_entities && r.discomfortEntity != kNoEntity)
        m_entities->DestroyEntity(r.discomfortEntity);
    r.discomfortEntity = kNoEntity;
    // Ready again only with both shop and vendor. Callers that are removing one of them correct
    // the state afterwards.
    r.state = r.shop != kNoEntity && r.vendor != kNoEntity ? kReady : kNotReady;
    r.firstGuest = kNoEntity;
    // -1 marks that no group is being served; other methods test for it before ending a service or
    // changing the state.
    r.groupId = -1;
}

void ShopInteractionComponentManager::PostTransaction(const ShopInteractionRecord& r, int32_t kind) const
{
    if (m_messaging)
        Guests::ShopTransactionOccuringMessage::Post(*m_messaging, r.shop, kind, r.vendorAttributeA, r.vendorAttributeB);
}

// Null for an age or gender outside the table or a combination without an entry. Such guests get
// no animation and no turn on leaving, but they are served like the others.
const ShopInteractionAnimEntry* ShopInteractionComponentManager::Entry(const Guests::GuestPlaceRecord& place) const
{
    return place.age < 3 && place.gender < 2 ? m_table[place.age][place.gender] : nullptr;
}

void ShopInteractionComponentManager::SetBase(const Guests::GuestPlaceRecord& place, uint32_t name, float playback,
                                              float blend) const
{
    const ShopInteractionAnimEntry* e = Entry(place);
    if (m_animation && e && place.animationInstance >= 0)
        m_animation->SetBaseAnimation(uint32_t(place.animationInstance), e->names[name], playback, false, blend, 0);
}

void ShopInteractionComponentManager::QueueOneShot(const Guests::GuestPlaceRecord& place, uint32_t name,
                                                   float blend) const
{
    const ShopInteractionAnimEntry* e = Entry(place);
    if (m_animation && e && place.animationInstance >= 0)
        m_animation->QueueOneShotAnimation(uint32_t(place.animationInstance), e->names[name], 1.0f, false, blend);
}

uint32_t ShopInteractionComponentManager::LeaveTurn(const ShopInteractionRecord& r) const
{
    return r.exitOnLeft ? ShopInteractionAnimEntry::kLeaveTurnLeft : ShopInteractionAnimEntry::kLeaveTurnRight;
}

void ShopInteractionComponentManager::Advance(float dt)
{
    if (dt <= 0.0f)
        return;
    using E = ShopInteractionAnimEntry;
    // Each shop goes through at most one state per call. Nothing called from here may add or erase
    // shop records, as that could invalidate the running iteration; FinishService leaves the
    // record in place for this reason.
    for (auto& entry : m_shops)
    {
        const EntityID shop = entry.first;
        auto& r = entry.second;
        switch (r.state)
        {
        case kReady:
            if (m_queues && m_queues->GetFrontGroupSize(shop) != 0)
                ServeNextGroup(r);
            break;
        case kWalkingToCounter:
        {
            bool arrived = true;
            // Every guest is moved on each step, also after one is found still walking, so the
            // group walks together and not one by one.
            ForEachGuest(r, [&](EntityID, GuestAtShopRecord& g) {
                if (m_mover.MoveTowards(g.place, g.counterPlace, dt, true, 1.0f) != Guests::kMoverArrived)
                    arrived = false;
            });
            if (arrived)
                r.state = kServeLoop;
            break;
        }
        case kServeLoop:
            if (m_vendors && r.serveLoopAction >= 0)
                m_vendors->EnqueueLoopAction(r.vendorVisuals, r.serveLoopAction);
            r.state = kGuestsAtCounter;
            break;
        case kGuestsAtCounter:
            ForEachGuest(r, [&](EntityID guest, GuestAtShopRecord& g) {
                // Only the first guest deals with the counter; the others wait behind.
                if (guest == r.firstGuest)
                {
                    QueueOneShot(g.place, E::kCounterStart, 0.2f);
                    SetBase(g.place, E::kCounterWait, 1.0f, 0.0f);
                }
                else
                    SetBase(g.place, E::kGroupWait, 0.9f + 0.2f * fRandomFloat(m_random), 0.2f);
            });
            r.state = kWaiting;
            break;
        case kWaiting:
        {
            r.timer += dt;
            // Time left until the vendor's finishing action, not until the end of the service.
            // With a service time of 10 and a lead of 2, the change comes at 8, and the last 2
            // pass in the states that follow, which keep adding to the timer.
            const float remaining = r.serviceTime - r.timer - m_settings.finishLeadTime;
            if (remaining <= 0.0f)
                r.state = kFinishLoop;
            else if (m_vendors && r.waitVariable >= 0)
                m_vendors->SetVariable(r.vendorVisuals, r.waitVariable, remaining);
            break;
        }
        case kFinishLoop:
            r.timer += dt;
            if (m_vendors && r.finishLoopAction >= 0)
                m_vendors->EnqueueLoopAction(r.vendorVisuals, r.finishLoopAction);
            r.state = kCounterEnd;
            break;
        case kCounterEnd:
            r.timer += dt;
            // The first guest's turn is queued here right behind its counter animation, with no
            // blend between them; the rest of the group gets its turn at the purchase.
            if (auto it = m_guests.find(r.firstGuest); it != m_guests.end())
            {
                QueueOneShot(it->second.place, E::kCounterEnd, 0.2f);
                QueueOneShot(it->second.place, LeaveTurn(r), 0.0f);
            }
            r.state = kPurchase;
            break;
        case kPurchase:
        {
            r.timer += dt;
            auto first = m_guests.find(r.firstGuest);
            const int32_t instance = first == m_guests.end() ? -1 : first->second.place.animationInstance;
            // Waits for the service time and also for the first guest's queued animations, so a
            // long counter animation delays the purchase instead of being cut off. With no
            // instance or no animation face only the time counts.
            if (r.timer < r.serviceTime ||
                (m_animation && instance >= 0 && m_animation->QueuedOneShotCount(uint32_t(instance)) != 0))
                break;
            if (m_guestSide)
                m_guestSide->GroupServed(uint32_t(r.groupId), shop);
            ++m_groupsServed;
            r.served = true;
            // Leave measures each guest's turn from zero on this timer.
            r.timer = 0.0f;
            PostTransaction(r, 2);
            ForEachGuest(r, [&](EntityID guest, GuestAtShopRecord& g) {
                // The first guest is passed over because its turn was queued in kCounterEnd; a
                // second one would play the turn twice.
                if (guest != r.firstGuest)
                    QueueOneShot(g.place, LeaveTurn(r), 0.2f);
                // Comes after GroupServed, so that changes made there to what guests carry are
                // picked up.
                m_mover.ReloadCarryKinds(g.place);
            });
            r.state = kLeaving;
            break;
        }
        case kLeaving:
            Leave(r, dt);
            break;
        default:
            break;
        }
    }
}

// Each guest turns away from the counter over its entry's turn time, stepping aside by the
// entry's offset, then walks to its exit place; the walks are scaled by distance against the
// first guest still far from its place, so that the group arrives together.
void ShopInteractionComponentManager::Leave(ShopInteractionRecord& r, float dt)
{
    const float t0 = r.timer, t1 = r.timer + dt;
    float d0 = 0.0f;
    bool arrived = true;
    ForEachGuest(r, [&](EntityID guest, GuestAtShopRecord& g) {
        const ShopInteractionAnimEntry* e = Entry(g.place);
        // Zero without an entry, so such a guest skips the turn and starts walking at once. The
        // turn branch below can therefore use the entry without a null test.
        const float turnTime = e ? (r.exitOnLeft ? e->turnTimeLeft : e->turnTimeRight) : 0.0f;
        if (t0 < turnTime)
        {
            // The share of the turn that falls in this step, cut off at its end so that the shares
            // add up to 1. With a turn time of 0.5, a timer at 0.4 and a step of 0.2, it is 0.1 /
            // 0.5 = 0.2, a rotation of 18 degrees.
            const float f = (std::min(t1, turnTime) - t0) / turnTime;
            // Halved because a quaternion holds the sine and cosine of half the angle.
            const float half = 0.5f * f * (r.exitOnLeft ? -kQuarterTurn : kQuarterTurn);
            const float* offset = r.exitOnLeft ? e->leaveOffsetLeft : e->leaveOffsetRight;
            fTransformQ t{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
            m_mover.GuestTransform(guest, t);
            t.orientation = Crowd::QuatMultiply(fQuaternion(0.0f, std::sin(half), 0.0f, std::cos(half)), t.orientation);
            // The offset is given in the service point's frame, so it is rotated into the world
            // before being added; each step adds its share.
            t.position = Add(t.position, Crowd::QuatRotate(r.service.orientation,
                                                           fVector3(f * offset[0], 0.0f, f * offset[1])));
            m_mover.PlaceGuest(g.place, t);
            // True only in the step that crosses the mark, so the walk animation is set once and
            // not restarted on each step.
            if (t0 < kWalkBlendAfter && t1 >= kWalkBlendAfter && m_animation && g.place.animationInstance >= 0)
                m_animation->SetBaseAnimation(uint32_t(g.place.animationInstance), m_mover.WalkAnimationName(g.place),
                                              1.0f, false, 0.2f, 0);
            arrived = false;
            return;
        }
        fTransformQ t{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        m_mover.GuestTransform(guest, t);
        const float d = Distance(t.position, g.exitPlace.position);
        // The first guest found more than 0.1 away sets the scale. If it has 4 to go, a guest with
        // 6 to go gets a factor of 1.5 and one with 2 gets 0.5. Guests looked at before a scale is
        // set use 1.
        if (d0 == 0.0f && d > 0.1f)
            d0 = d;
        const float factor = d0 > 0.0f ? d / d0 : 1.0f;
        if (m_mover.MoveTowards(g.place, g.exitPlace, dt, false, factor) != Guests::kMoverArrived)
            arrived = false;
    });
    r.timer = t1;
    if (!arrived)
        return;
    // The group was marked as served at the purchase, so this does not count it as sent away. The
    // exit message goes out before the closing transaction.
    FinishService(r);
    PostTransaction(r, 3);
}

void ShopInteractionComponentManager::OnAccessibilityMessages(const Messaging::MessageBatch& batch)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* m = static_cast<const Guests::GuestDestinationBecameAccessibleMessage*>(batch[i]);
        auto it = m_shops.find(m->destination);
        if (it == m_shops.end())
            continue;
        // Refreshes the service point and exit. Guests already at the shop keep the places worked
        // out when their group was taken.
        if (m->accessible)
            ReadTransforms(it->second);
        else if (it->second.groupId >= 0)
            FinishService(it->second);
    }
}

// The pointer holds until both the shop and its vendor are gone; in between, the record may exist
// without one of them.
const ShopInteractionRecord* ShopInteractionComponentManager::FindShop(EntityID shop) const
{
    auto it = m_shops.find(shop);
    return it == m_shops.end() ? nullptr : &it->second;
}

// Null once the guest's visit is over, as FinishService erases the record.
const GuestAtShopRecord* ShopInteractionComponentManager::FindGuest(EntityID guest) const
{
    auto it = m_guests.find(guest);
    return it == m_guests.end() ? nullptr : &it->second;
}

ShopInteractionVendorComponentManager::ShopInteractionVendorComponentManager()
    : ComponentManagerBase(fStringA("ShopInteractionVendor"))
{
}

void ShopInteractionVendorComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    if (set)
        m_shops = dynamic_cast<ShopInteractionComponentManager*>(FindComponentManagerByName(*set, "ShopInteraction"));
}

bool ShopInteractionVendorComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto* spec = static_cast<const ShopInteractionVendorSpec*>(batch[i].spec);
        // Stops at the first vendor refused; those before it in the batch stay registered. Only a
        // second vendor for the same shop fills in `error`.
        if (!spec || !m_shops || !m_shops->AddVendor(batch[i].entity, *spec, error))
            return false;
    }
    return true;
}

void ShopInteractionVendorComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (uint64_t i = 0; i < entities.Count(); ++i)
        if (m_shops)
            m_shops->RemoveVendor(entities[i]);
}
} // namespace Game::Attractions
