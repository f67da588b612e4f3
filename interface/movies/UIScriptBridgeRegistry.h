// The bridges of one movie: six built-in slots (the enter-frame hub, Tweener, the communication
// manager, ParticleSystem, SharedData, WindowManager) and the extra bridges the UI layer's
// services made for it. The hub and the communication manager are wanted by every movie, the
// others when the definition lists their id (0 Tweener, 1 ParticleSystem, 2 WindowManager,
// 3 SharedData). Registration runs inside the movie's calls of the
// game; a bridge whose factory is not defined yet is made anew and tried at the next call.
// Part of its movie; no lock (the manager's frame work and the movie's own calls never overlap).
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"

#include <cstdint>

namespace movies
{
class CommunicationManager;
class InterfaceMovieManager;
class UIBridgeFunctionHandler;
class UIEnterFrameHub;
class UIMovie;
class UIScriptBridge;

class UIScriptBridgeRegistry
{
public:
    enum Slot : uint32_t
    {
        kSlotHub,
        kSlotTweener,
        kSlotCommunication,
        kSlotParticles,
        kSlotSharedData,
        kSlotWindowManager,
        kSlotCount,
    };
    UIScriptBridgeRegistry(UIMovie* movie, InterfaceMovieManager* manager, const int32_t* ids, uint32_t idCount);
    ~UIScriptBridgeRegistry();
    UIScriptBridgeRegistry(const UIScriptBridgeRegistry&) = delete;
    UIScriptBridgeRegistry& operator=(const UIScriptBridgeRegistry&) = delete;

    void RegisterPending();
    // Every extra bridge registers again, registered or not.
    void RegisterExtras();
    bool AllRegistered() const;
    void Update(float seconds);
    void ShutdownExtras();
    // The built-in bridges in slot order (the hub first, so frame callbacks go before their
    // owners): shut down and destroyed.
    void ShutdownAll();
    void DestroyExtras();
    // Takes the bridge; it enters as not registered.
    void AddExtra(UIScriptBridge* bridge);

    UIScriptBridge* Bridge(Slot slot) const { return m_slots[slot].bridge; }
    bool IsRegistered(Slot slot) const { return m_slots[slot].registered; }
    bool IsWanted(Slot slot) const { return m_slots[slot].wanted; }
    uint32_t ExtraCount() const { return uint32_t(m_extras.Size()); }
    CommunicationManager* Communication() const;
    UIEnterFrameHub* Hub() const;
    UIMovie* Movie() const { return m_movie; }
    InterfaceMovieManager* Manager() const { return m_manager; }

    // A destroyed bridge's handler waits here until the kit movie that may call it has gone.
    void RetireHandler(UIBridgeFunctionHandler* handler);
    void FreeRetiredHandlers();

private:
    struct SlotRecord
    {
        bool registered = false;
        bool wanted = false;
        UIScriptBridge* bridge = nullptr;
    };
    UIScriptBridge* MakeBuiltIn(Slot slot);

    UIMovie* m_movie;
    InterfaceMovieManager* m_manager;
    fTreeMap<UIScriptBridge*, uint8_t> m_extras;
    SlotRecord m_slots[kSlotCount];
    fArray<UIBridgeFunctionHandler*> m_retired;
};
}  // namespace movies
