// BaseGame's begin of the run, after the start-up content: the interface manager, the engine-wide
// scripting-interface set and the main script, the render manager, its console command and the
// platform client's session.
#include "application/BaseGame.h"
#include "application/ShellCallLog.h"
#include "render/views/system/RenderSystem.h"
#include "application/EngineStartDesc.h"
#include "application/MainScriptHost.h"
#include "application/PlatformSession.h"
#include "application/ShellSystems.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/ScriptAPIs.h"

#include <cstdlib>

namespace
{
const char* const kToggleUIRendering = "&toggle&ui&rendering";
}

bool BaseGame::UIRenderingToggle::HandleCommand(const fStringA&, const fArray<fStringA>&, fArray<fStringA>&)
{
    uiRendering = !uiRendering;
    ShellCallLog::Record(uiRendering ? "Render.UIRenderingOn" : "Render.UIRenderingOff");
    if (m_game->m_renderSystem)
        m_game->m_renderSystem->SuppressInterface(!uiRendering);
    return true;
}

void BaseGame::RemoveUIRenderingCommand()
{
    if (!m_uiRenderingToggle.registered)
        return;
    if (m_shell.console)
        m_shell.console->RemoveCommandHandler(&m_uiRenderingToggle);
    m_uiRenderingToggle.registered = false;
}

void BaseGame::BeginRun()
{
    ShellCallLog::Record("UserInterface.Init");
    StartUserInterface();

    const bool scripts = Kestro::LuaManager::IsStarted();
    LuaStateHolder* mainState = scripts ? Kestro::LuaManager::MainStateHolder() : nullptr;
    ScriptAPIs* apis = CreateScriptAPIs();
    m_services.scriptAPIs = apis;
    if (m_worldManager)
        m_worldManager->SetScriptAPIs(apis);
    if (apis)
    {
        apis->Attach(&m_scriptOwner);
        if (mainState)
            apis->AttachToState(LuaStateHandle(mainState));
        // The start-up content is loaded: objects that read it (the player class's name
        // tables) take it now, before the main script's first call.
        apis->ForwardLast();
    }
    // Modules of the main script are looked up in the application's content.
    if (mainState)
        mainState->SetSymbolSource(m_resourceContext);

    const char* named = m_settings.mainScriptModule.Length() ? m_settings.mainScriptModule.CStr()
                                                             : fEngineStartDesc().mainScriptModule;
    if (named && named[0])
        m_scriptHost = CreateScriptHost(fStringA(named));
    // What the main script added since is wrapped too; objects already wrapped are skipped.
    if (apis && mainState)
        apis->WrapModules(LuaStateHandle(mainState));

    ShellCallLog::Record("Render.StartManager");
    if (m_shell.console && !m_uiRenderingToggle.registered)
        m_uiRenderingToggle.registered =
            m_shell.console->AddCommandHandler(&m_uiRenderingToggle, kToggleUIRendering, "Toggles rendering of the ui", 0, 0);

    const char* user = std::getenv("USER");
    PlatformSession::Start(m_startValue, m_version.text, fStringA(user && user[0] ? user : "Player"));
}
