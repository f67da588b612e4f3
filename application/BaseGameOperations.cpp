// BaseGame's accessor operations that need more than a member, and the frame hooks that the
// application offers its game (the frame loop itself calls none of them).
#include "application/BaseGame.h"

#include "application/BaseGameMainWindow.h"
#include "application/FrameHookHandler.h"
#include "network/fNetManager.h"
#include "kestro/src/core/debug/ShellServices.h"
#include "kestro/src/core/entity/PauseManager.h"
#include "kestro/src/core/startup/TypeIdCounter.h"

namespace
{
// Taken once at program start, like every world service's id.
const uint32_t g_baseGameTypeId = g_worldServiceIdCounter.Take();

void RunHandlers(BaseGame::FrameHandlerMap& handlers)
{
    for (auto& node : handlers)
    {
        if (node.value)
            node.value->OnFrameHook();
    }
}
} // namespace

uint32_t BaseGame::GetTypeId()
{
    return g_baseGameTypeId;
}

Kestro::Shell::ConsoleTextOutput* BaseGame::GetConsoleOutputText() const
{
    return m_shell.console ? &m_shell.console->Text() : nullptr;
}

fWindow* BaseGame::GetMainWindow() const
{
    return m_mainWindow ? m_mainWindow->Window() : nullptr;
}

PauseRequestInterface* BaseGame::GetPauseInterface() const
{
    return m_pauseManager;
}

void BaseGame::BeginFrameHooks()
{
    // The start-up registry's frame object joins here once it exists.
    if (fNetManager* network = m_services.networkManager)
        network->BroadcastFrameBegin();
    RunHandlers(m_beginFrameHandlers);
}

void BaseGame::EndFrameHooks()
{
    RunHandlers(m_endFrameHandlers);
    if (fNetManager* network = m_services.networkManager)
        network->BroadcastFrameEnd();
    const fArray<FrameListener*>& listeners = m_appState.Listeners();
    for (uint64_t i = 0; i < listeners.Count(); ++i)
        listeners[i]->OnFrameEnd();
}
