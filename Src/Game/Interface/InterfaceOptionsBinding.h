// Publishes the player's interface options to the interface movies as the shared object
// "Options" of the movie manager's store: "style" (always "lightStyle"), "accent" (unsigned) and
// "scale" (float), the binding the owner of its initial values. Made once at start-up by the
// application; it keeps the options while no store is attached and publishes them into the store
// it is attached to (the interface system's, once that exists). Only "accent" and "scale" change.
// Main thread.
#pragma once

#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

class InterfaceOptions;

namespace movies
{
class UISharedObjectStore;
}

class InterfaceOptionsBinding
{
public:
    // The store is not owned; without one the binding publishes nothing until attached.
    InterfaceOptionsBinding(movies::UISharedObjectStore* store, const InterfaceOptions& options);
    virtual ~InterfaceOptionsBinding();
    InterfaceOptionsBinding(const InterfaceOptionsBinding&) = delete;
    InterfaceOptionsBinding& operator=(const InterfaceOptionsBinding&) = delete;

    // Leaves the old store (if any) and joins the new one with the current options; null detaches.
    void Attach(movies::UISharedObjectStore* store);
    movies::UISharedObjectStore* Store() const { return m_store; }

    void SetAccent(uint32_t accent);
    void SetScale(float scale);
    uint32_t Accent() const { return m_accentValue; }
    float Scale() const { return m_scaleValue; }

    const SymbolHandle& ObjectName() const { return m_options; }

private:
    SymbolHandle m_options;
    SymbolHandle m_style;
    SymbolHandle m_accent;
    SymbolHandle m_scale;
    uint32_t m_accentValue;
    float m_scaleValue;
    movies::UISharedObjectStore* m_store = nullptr;
};
