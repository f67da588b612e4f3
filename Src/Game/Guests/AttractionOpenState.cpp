// Open states of attractions.
#include "Src/Game/Guests/AttractionOpenState.h"

#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <new>
#include <vector>

namespace Game::Guests
{
namespace
{
// Turns the player's request and a set of counters into one effective state with access and
// ability flags, and posts a message when that result changes. Requests and counter steps take the
// same path: get or make the record, change its input, call Update, and post if it returned true.
// The map's lock covers only lookup, insertion and removal; the derived fields of a record are
// guarded by that record's own lock.
const Messaging::MessageSizeDeclaration g_aoscSize(kMsg_OpenStateChangedMessage, sizeof(OpenStateChangedMessage));
} // namespace

OpenStateChangedMessage* OpenStateChangedMessage::Create(Messaging::Manager& m)
{
    const MessageTypeInfo* type = m.FindType(kCode);
    // The message is built in place in the manager's block, so a type registered with a smaller
    // size is refused rather than written past its end.
    if (!type || type->byteSize < sizeof(OpenStateChangedMessage))
        return nullptr;
    void* block = m.AllocateMessage(type->typeIndex);
    return block ? ::new (block) OpenStateChangedMessage(*type) : nullptr;
}

bool AttractionOpenState::Blocked() const
{
    // The tests are against zero, not for a positive count, so each remove must pair with an
    // earlier add: a counter at -1 would also count as a reason, or as a placed entrance.
    return entranceCount.load() == 0 || exitCount.load() == 0 || noGuestsReasons.load() != 0 ||
           noOpenReasons.load() != 0;
}

bool AttractionOpenState::Update()
{
    // Counters may still move while this lock is held. That is harmless because whoever steps one
    // calls Update afterwards, and the last call sees every step.
    std::lock_guard<std::recursive_mutex> hold(lock);
    const int32_t oldState = state;
    const uint32_t oldAccess = guestAccessFlags;
    const uint32_t oldAbility = abilityFlags;
    const bool blocked = Blocked();
    const bool testable = noTestingReasons.load() == 0;
    int32_t next;
    switch (requestedState.load())
    {
    case kAttractionClosed: next = kOpenStateClosed; break;
    // Testing depends on its own reasons alone: a ride without an entrance or exit can be tested
    // but not opened.
    case kAttractionTesting: next = testable ? kOpenStateTesting : kOpenStateClosed; break;
    case kAttractionOpen: next = blocked ? kOpenStateClosed : kOpenStateOpen; break;
    default: next = kOpenStateNone; break;
    }
    state = next;
    uint32_t access = 0;
    if (entranceCount.load() != 0)
        access |= kGuestsMayEnter;
    if (exitCount.load() != 0)
        access |= kGuestsMayExit;
    if (noGuestsReasons.load() == 0)
        access |= kGuestsMayRide;
    // Example: open is requested with one entrance, no exit and no reasons. The ride is blocked,
    // so it is closed; access is 1 | 4 = 5 and loses the enter bit here, leaving 4; ability is 1,
    // testing only. Adding an exit then gives open, access 7 and ability 3.
    if (next == kOpenStateClosed)
        access &= ~kGuestsMayEnter;
    else if (next == kOpenStateTesting)
        access &= ~(kGuestsMayEnter | kGuestsMayRide);
    guestAccessFlags = access;
    const uint32_t ability = (blocked ? 0u : kCanBeOpened) | (testable ? kCanBeTested : 0u);
    abilityFlags = ability;
    return next != oldState || access != oldAccess || ability != oldAbility;
}

AttractionOpenStateComponentManager::AttractionOpenStateComponentManager()
    : ComponentManagerBase(fStringA("AttractionOpenState"))
{
}

AttractionOpenStateComponentManager::~AttractionOpenStateComponentManager() = default;

void AttractionOpenStateComponentManager::Init(ComponentManagerSet*, World*, ScriptContextProvider*)
{
    m_messages = GetMessagingManager();
}

bool AttractionOpenStateComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
    {
        const std::shared_ptr<AttractionOpenState> held = HoldOrCreate(row.entity);
        AttractionOpenState& r = *held;
        std::lock_guard<std::recursive_mutex> hold(r.lock);
        // The record may already exist, made by an earlier request or step, so its inputs are set
        // back before the spec is applied.
        r.noOpenReasons = 0;
        r.noTestingReasons = 0;
        r.entranceCount = 0;
        r.exitCount = 0;
        r.noGuestsReasons = 0;
        // The spec is a single byte holding the requested state; a row without one starts closed.
        r.requestedState = row.spec ? int32_t(*static_cast<const uint8_t*>(row.spec)) : kAttractionClosed;
        // The result is dropped, so adding the component posts no message.
        r.Update();
    }
    return true;
}

void AttractionOpenStateComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    // Records held elsewhere are freed when their last holder lets go, outside the map's lock.
    std::vector<std::shared_ptr<AttractionOpenState>> released;
    std::unique_lock<std::shared_mutex> hold(m_mapLock);
    for (EntityID e : entities)
    {
        auto it = m_records.find(e);
        if (it == m_records.end())
            continue;
        // Moving the reference out delays the record's destruction until after the unlock. An
        // entity listed twice is not found the second time and is skipped.
        released.push_back(std::move(it->second));
        m_records.erase(it);
    }
    hold.unlock();
}

std::shared_ptr<AttractionOpenState> AttractionOpenStateComponentManager::Hold(EntityID e) const
{
    std::shared_lock<std::shared_mutex> read(m_mapLock);
    auto it = m_records.find(e);
    return it == m_records.end() ? nullptr : it->second;
}

std::shared_ptr<AttractionOpenState> AttractionOpenStateComponentManager::HoldOrCreate(EntityID e)
{
    if (std::shared_ptr<AttractionOpenState> found = Hold(e))
        return found;
    std::unique_lock<std::shared_mutex> write(m_mapLock);
    // Hold has given up its shared lock by now, so another thread may have added the record in
    // between; the slot is replaced only if it is still empty.
    auto& slot = m_records[e];
    if (!slot)
        slot = std::make_shared<AttractionOpenState>();
    return slot;
}

const AttractionOpenState* AttractionOpenStateComponentManager::Find(EntityID e) const
{
    // The temporary reference ends with this statement, so the map's own is what keeps the record
    // alive for the caller.
    return Hold(e).get();
}

int32_t AttractionOpenStateComponentManager::StateOf(EntityID e) const
{
    const std::shared_ptr<AttractionOpenState> r = Hold(e);
    return r ? r->state.load() : kOpenStateNone;
}

uint32_t AttractionOpenStateComponentManager::AbilityOf(EntityID e) const
{
    const std::shared_ptr<AttractionOpenState> r = Hold(e);
    return r ? r->abilityFlags.load() : 0u;
}

uint32_t AttractionOpenStateComponentManager::GuestAccessFlags(EntityID e) const
{
    const std::shared_ptr<AttractionOpenState> r = Hold(e);
    return r ? r->guestAccessFlags.load() : 0u;
}

int32_t AttractionOpenStateComponentManager::GetPlayerRequestedOpenState(EntityID e) const
{
    const std::shared_ptr<AttractionOpenState> r = Hold(e);
    return r ? r->requestedState.load() : 0;
}

void AttractionOpenStateComponentManager::Request(EntityID e, int32_t requested)
{
    const std::shared_ptr<AttractionOpenState> held = HoldOrCreate(e);
    AttractionOpenState& r = *held;
    bool changed;
    {
        std::lock_guard<std::recursive_mutex> hold(r.lock);
        r.requestedState = requested;
        // Update takes the same lock again, which works because the mutex is recursive.
        changed = r.Update();
    }
    if (changed)
        PostOpenStateChanged(e, r);
}

void AttractionOpenStateComponentManager::Step(EntityID e, std::atomic<int32_t> AttractionOpenState::*counter,
                                               int32_t delta)
{
    const std::shared_ptr<AttractionOpenState> held = HoldOrCreate(e);
    AttractionOpenState& r = *held;
    (r.*counter).fetch_add(delta);
    // If two threads step at once, one Update may take in both changes and the other then returns
    // false, so there can be fewer messages than steps.
    if (r.Update())
        PostOpenStateChanged(e, r);
}

void AttractionOpenStateComponentManager::PostOpenStateChanged(EntityID e, AttractionOpenState& record)
{
    int32_t state;
    uint32_t access, ability;
    {
        // The three values are copied under one lock so that they come from the same Update. They
        // may be newer than the change that led here.
        std::lock_guard<std::recursive_mutex> hold(record.lock);
        state = record.state;
        access = record.guestAccessFlags;
        ability = record.abilityFlags;
    }
    if (!m_messages)
        return;
    OpenStateChangedMessage* msg = OpenStateChangedMessage::Create(*m_messages);
    if (!msg)
        return;
    msg->entity = e;
    msg->state = state;
    msg->guestAccessFlags = access;
    msg->abilityFlags = ability;
    m_messages->Post(msg);
}
} // namespace Game::Guests
