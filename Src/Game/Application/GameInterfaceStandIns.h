// The interface side the application holds until the game's interface layer exists: the binding
// made from the "GUI" options of group "Game" (read from the configuration presets) and the
// cursor manager. The binding and the cursor manager only keep what they are given.
#pragma once

#include "Src/Game/Settings/PlayerSettings.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class BaseGame;

class InterfaceOptionsBinding
{
public:
    explicit InterfaceOptionsBinding(const InterfaceOptions& options) : values(options) {}
    InterfaceOptions values;
};

class CursorManager
{
public:
    explicit CursorManager(BaseGame* application) : m_application(application) {}
    BaseGame* Application() const { return m_application; }

private:
    BaseGame* m_application;
};
