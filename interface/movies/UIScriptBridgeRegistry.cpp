// The bridge registry: slots, extras and their registration, update and shutdown.
#include "interface/movies/UIScriptBridgeRegistry.h"

#include "interface/movies/CommunicationManager.h"
#include "interface/movies/UIEnterFrameHub.h"
#include "interface/movies/UIScriptBridge.h"
#include "interface/movies/UIParticleBridge.h"
#include "interface/movies/UISharedDataBridge.h"
#include "interface/movies/UITweenerBridge.h"
#include "interface/movies/UIWindowManagerBridge.h"

#include <new>

namespace movies
{
// Owns a movie's bridges and takes them through creation, registration, updates and shutdown. The
// constructor only marks the wanted slots; RegisterPending makes those bridges and may be called
// repeatedly until AllRegistered holds. Extras arrive ready made through AddExtra, and m_extras
// maps each to its registered flag. A bridge being destroyed hands its handler to m_retired, so
// handlers are freed only after the bridges, and once no script function can call them.
UIScriptBridgeRegistry::UIScriptBridgeRegistry(UIMovie* movie, InterfaceMovieManager* manager, const int32_t* ids,
                                               uint32_t idCount)
    : m_movie(movie), m_manager(manager)
{
    m_slots[kSlotHub].wanted = true;
    m_slots[kSlotCommunication].wanted = true;
    // Ids do not follow slot order: id 2 is the window manager (slot 5) and id 3 the shared data
    // (slot 4). Ids outside 0 to 3 are ignored and a repeated id changes nothing.
    static constexpr Slot kSlotOfId[4] = {kSlotTweener, kSlotParticles, kSlotWindowManager, kSlotSharedData};
    for (uint32_t i = 0; i < idCount; ++i)
        if (ids[i] >= 0 && ids[i] < 4)
            m_slots[kSlotOfId[ids[i]]].wanted = true;
}

UIScriptBridgeRegistry::~UIScriptBridgeRegistry()
{
    for (SlotRecord& slot : m_slots)
    {
        delete slot.bridge;
        slot.bridge = nullptr;
    }
    DestroyExtras();
    // Has to come last: each bridge deleted above has just added its handler to the retired list.
    FreeRetiredHandlers();
}

UIScriptBridge* UIScriptBridgeRegistry::MakeBuiltIn(Slot slot)
{
    switch (slot)
    {
    case kSlotHub:
        return new (std::nothrow) UIEnterFrameHub(*this);
    case kSlotCommunication:
        return new (std::nothrow) CommunicationManager(*this);
    case kSlotTweener:
        return new (std::nothrow) UITweenerBridge(*this);
    case kSlotParticles:
        return new (std::nothrow) UIParticleBridge(*this);
    case kSlotSharedData:
        return new (std::nothrow) UISharedDataBridge(*this);
    case kSlotWindowManager:
        return new (std::nothrow) UIWindowManagerBridge(*this);
    default:
        return nullptr;
    }
}

void UIScriptBridgeRegistry::RegisterPending()
{
    for (uint32_t i = 0; i < kSlotCount; ++i)
    {
        SlotRecord& slot = m_slots[i];
        // Slots already registered are skipped, so repeated calls retry only what is still
        // missing.
        if (!slot.wanted || slot.registered)
            continue;
        // The bridge is stored before it registers, so Hub and Bridge return it during its
        // Register, while Communication still gives null.
        if (!slot.bridge)
            slot.bridge = MakeBuiltIn(Slot(i));
        if (slot.bridge && slot.bridge->Register())
        {
            slot.registered = true;
        }
        else
        {
            // The next attempt starts with a new bridge.
            delete slot.bridge;
            // Cleared so that the next call makes a new bridge and the destructor does not delete
            // this one again.
            slot.bridge = nullptr;
        }
    }
}

void UIScriptBridgeRegistry::RegisterExtras()
{
    // The flag is overwritten either way: an extra that registered earlier and fails now counts as
    // unregistered again.
    for (auto& extra : m_extras)
        extra.Value() = extra.Key()->Register() ? 1 : 0;
}

bool UIScriptBridgeRegistry::AllRegistered() const
{
    for (const auto& extra : m_extras)
        if (!extra.value)
            return false;
    for (const SlotRecord& slot : m_slots)
        if (slot.wanted && !slot.registered)
            return false;
    return true;
}

void UIScriptBridgeRegistry::Update(float seconds)
{
    // Built-in bridges are updated only once registered, in slot order; the extras below are
    // updated whatever their flag says.
    for (SlotRecord& slot : m_slots)
        if (slot.registered && slot.bridge)
            slot.bridge->Update(seconds);
    for (auto& extra : m_extras)
        extra.Key()->Update(seconds);
}

void UIScriptBridgeRegistry::ShutdownExtras()
{
    for (auto& extra : m_extras)
    {
        extra.Key()->Shutdown();
        // The extra itself stays alive; with the flag at 0, AllRegistered is false until
        // RegisterExtras succeeds for it again.
        extra.Value() = 0;
    }
}

void UIScriptBridgeRegistry::ShutdownAll()
{
    for (SlotRecord& slot : m_slots)
    {
        if (!slot.registered)
            continue;
        // Shutdown runs while the derived bridge is still whole; the base destructor could not
        // reach its override.
        if (slot.bridge)
            slot.bridge->Shutdown();
        delete slot.bridge;
        slot.bridge = nullptr;
        // wanted stays set, so a later RegisterPending builds this slot afresh.
        slot.registered = false;
    }
}

void UIScriptBridgeRegistry::DestroyExtras()
{
    for (auto& extra : m_extras)
        delete extra.Key();
    m_extras.Clear();
}

void UIScriptBridgeRegistry::AddExtra(UIScriptBridge* bridge)
{
    // Adding the same bridge twice keeps one entry, hence one delete, but resets its flag to 0.
    if (bridge)
        m_extras.FindOrAdd(bridge) = 0;
}

CommunicationManager* UIScriptBridgeRegistry::Communication() const
{
    return m_slots[kSlotCommunication].registered ? static_cast<CommunicationManager*>(m_slots[kSlotCommunication].bridge)
                                                  : nullptr;
}

UIEnterFrameHub* UIScriptBridgeRegistry::Hub() const
{
    // Unlike Communication, this does not ask for registration, so the hub can be returned before
    // its factory has been replaced.
    return static_cast<UIEnterFrameHub*>(m_slots[kSlotHub].bridge);
}

void UIScriptBridgeRegistry::RetireHandler(UIBridgeFunctionHandler* handler)
{
    m_retired.PushBack(handler);
}

void UIScriptBridgeRegistry::FreeRetiredHandlers()
{
    // Functions the scripts still hold would point at freed handlers after this, so the kit movie
    // has to be gone first.
    for (uint64_t i = 0; i < m_retired.Count(); ++i)
        delete m_retired[i];
    m_retired.Clear();
}
}  // namespace movies
