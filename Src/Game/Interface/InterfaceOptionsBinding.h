// Publishes the player's interface options to the interface movies as the shared object
// "Options": "style" (always "lightStyle"), "accent" (unsigned) and "scale" (float). Made once at
// start-up by the application and destroyed at shutdown; only "accent" and "scale" change.
#pragma once

#include "Src/Game/Interface/UISharedObjectTable.h"

#include <cstdint>

class InterfaceOptions;

class InterfaceOptionsBinding : private UISharedObjectListener
{
public:
    // The store is not owned; without one the binding publishes nothing.
    InterfaceOptionsBinding(UISharedObjectStore* store, const InterfaceOptions& options);
    virtual ~InterfaceOptionsBinding();
    InterfaceOptionsBinding(const InterfaceOptionsBinding&) = delete;
    InterfaceOptionsBinding& operator=(const InterfaceOptionsBinding&) = delete;

    void SetAccent(uint32_t accent);
    void SetScale(float scale);

    const SymbolHandle& ObjectName() const { return m_options; }

private:
    void OnSharedPropertyChanged(const SymbolHandle&, const SymbolHandle&, UIDataValue*) override {}

    SymbolHandle m_options;
    SymbolHandle m_style;
    SymbolHandle m_accent;
    SymbolHandle m_scale;
    UISharedObjectStore* m_store;
};
