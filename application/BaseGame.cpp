// BaseGame's construction, operations, worlds and application state; the run loop and the frame
// are in BaseGameRunLoop.cpp and BaseGameFrame.cpp.
#include "application/BaseGame.h"
#include "interface/movies/InterfaceKitAllocator.h"

#include "application/ApplicationInterface.h"
#include "kestro/src/core/utilities/fLanguageRegion.h"
#include "kestro/src/core/worlds/LuaWorldScript.h"
#include "kestro/src/core/worlds/ResourceWorldLoadServices.h"

#include "application/ApplicationCrashSection.h"
#include "application/ProgramLogFile.h"
#include "application/BaseGameLog.h"
#include "application/EngineCore.h"
#include "application/EngineStartDesc.h"
#include "application/GameEventMessage.h"
#include "application/GameSpeed.h"
#include "application/GraphicsDevice.h"
#include "application/BaseGameMainWindow.h"
#include "application/FrameHookHandler.h"
#include "application/MainScriptHost.h"
#include "application/ShellTrees.h"
#include "data/save/SaveSystem.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/PauseManager.h"
#include "kestro/src/core/log/fDebugMessageChannel.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/ScriptAPIs.h"

namespace
{
const Messaging::MessageSizeDeclaration g_gameEventMessageSize(kMsg_GameEventMessage, sizeof(GameEventMessage));

void ReleaseHandlers(BaseGame::FrameHandlerMap& handlers)
{
    for (auto& node : handlers)
    {
        if (node.value)
            node.value->Release();
    }
    handlers.Clear();
}
} // namespace

BaseGame::BaseGame(const fArray<fStringA>& arguments)
    : m_arguments(arguments), m_applicationName(fEngineStartDesc().applicationName),
      m_display(&m_configManager, GraphicsDeviceLayer::Get()), m_startValue(fEngineStartDesc().applicationValue),
      m_registries(new ComponentRegistries()), m_interface(new ApplicationInterface())
{
    m_version.Read();
}

BaseGame::~BaseGame()
{
    StopOnlineServices();
    ReleaseHandlers(m_endFrameHandlers);
    ReleaseHandlers(m_beginFrameHandlers);
    delete m_registries;
    delete m_scriptHost;
    // After the script host: contexts scripts still held are gone or detach from the controls.
    delete m_interface;
    delete m_mainWindow;
    delete m_worldManager;
    delete m_worldLoadServices;
    delete m_worldScriptHost;
    delete m_pauseManager;
    delete m_frameListenerHub;
    delete m_trees;
    for (auto& entry : m_worldScriptContexts)
        delete entry.Value();
    m_worldScriptContexts.Clear();
    // The copy into the log file ends before the section deletes its writer.
    delete m_logFile;
    delete m_crashSection;
    delete m_interfaceAllocator;
}

void BaseGame::RequestQuit()
{
    // Once per quit: a timed quit asks every frame after its time, and a running sequence has
    // written the configuration already.
    if (m_quitState != 0)
        return;
    m_quitState = 1;
    // The autosave settings go into the configuration before its files are written.
    if (m_saveSystem)
        m_saveSystem->StoreAutosaveSettings();
    m_configManager.Save();
}

bool BaseGame::ScriptApplicationFace::IsBuildMachine()
{
    return fFrameStatisticsFlag() != 0;
}

// Dates follow the host's locale.
ScriptInterfaceView* BaseGame::ScriptApplicationFace::GetInterfaceView()
{
    return m_game->m_interface;
}

uint32_t BaseGame::ScriptApplicationFace::DateLanguage()
{
    return fGetSystemLanguage();
}

uint32_t BaseGame::ScriptApplicationFace::DateRegion()
{
    return fGetSystemRegion();
}

bool BaseGame::CountsTowardRunTime()
{
    return !m_worldManager || m_worldManager->CountsTowardRunTime();
}

PauseManager* BaseGame::CreatePauseManager()
{
    return new PauseManager(m_frameListenerHub);
}

void BaseGame::UpdateGameSpeed(float step, int64_t* stepNs)
{
    if (m_pauseManager)
        DeliverSpeedRequests(m_pauseManager->PendingMessages(), m_worldManager ? m_worldManager->PrimaryWorld() : nullptr);
    PublishAppState();
    // Earlier channels stay linked until they go away.
    fLinkTarget* current = fDebugMessageChannel::Current();
    if (current != m_linkedDebugTarget)
    {
        m_linkedDebugTarget = current;
        if (m_scriptLinkSet && current)
            m_scriptLinkSet->Link(current);
    }
    if (m_worldManager)
        m_worldManager->Update(step, stepNs ? *stepNs : 0);
}

void BaseGame::NotifyFrameListeners()
{
    const fArray<FrameListener*>& listeners = m_appState.Listeners();
    for (uint64_t i = 0; i < listeners.Count(); ++i)
        listeners[i]->OnNotify();
}

void BaseGame::SetQuitCountdown(bool value, float seconds)
{
    m_clock.countdown = value;
    m_clock.countdownRemaining = seconds;
}

bool BaseGame::OnWindowClose()
{
    // Window thread (or a signal): the game thread turns it into a quit at its next frame, and
    // only when no quit runs yet.
    m_windowCloseRequested.store(true, std::memory_order_release);
    return true;
}

void BaseGame::OnMainWindowClose(void* game)
{
    static_cast<BaseGame*>(game)->OnWindowClose();
}

// Nothing follows yet: the engine-wide script set and the main script state come with the
// systems start-up makes.
void BaseGame::OnWorldActivating(World* world)
{
    m_activeScriptWorld = world;
    if (ScriptAPIs* apis = m_services.scriptAPIs)
        apis->SetContext(ScriptContextOf(world));
    // Modules that scripts require from now on come from the world's content.
    ResourceContext* context = world ? world->GetResourceContext() : nullptr;
    if (Kestro::LuaManager::IsStarted())
        Kestro::LuaManager::MainStateHolder()->SetSymbolSource(context ? context : m_resourceContext);
}

ScriptContext* BaseGame::ScriptContextOf(World* world)
{
    if (!world)
        return nullptr;
    WorldScriptContext*& context = m_worldScriptContexts[world];
    if (!context)
        context = new WorldScriptContext(world);
    return context;
}

void BaseGame::ScriptWorldContext::OnCurrentWorldChanged(const WorldServiceTable* table)
{
    ScriptAPIs* apis = m_game->m_services.scriptAPIs;
    if (!apis)
    {
        m_following = false;
        return;
    }
    if (!table)
    {
        if (!m_following)
            return;
        ScriptContext* saved = m_savedActive ? m_game->ScriptContextOf(m_game->m_activeScriptWorld) : m_saved;
        m_following = false;
        m_saved = nullptr;
        apis->SetContext(saved);
        return;
    }
    if (!m_following)
    {
        m_saved = apis->GetContext();
        m_savedActive = m_saved && m_saved == m_game->ScriptContextOf(m_game->m_activeScriptWorld);
        m_following = true;
    }
    World* world = static_cast<World*>(table->Get(World::kServiceTypeId));
    apis->SetContext(m_game->ScriptContextOf(world));
}

void BaseGame::OnWorldDeactivating(World*)
{
    if (ScriptAPIs* apis = m_services.scriptAPIs)
        apis->SetContext(nullptr);
    m_activeScriptWorld = nullptr;
    if (Kestro::LuaManager::IsStarted())
        Kestro::LuaManager::MainStateHolder()->SetSymbolSource(m_resourceContext);
}

World* BaseGame::CreateWorld(const fStringA& name)
{
    WorldServices services;
    FillWorldServices(services, name);
    WorldCreateParams params;
    FillWorldCreateParams(params, services);
    World* world = new (std::nothrow) World(params);
    if (!world)
        fLogBaseGameWarn("world %s: out of memory", name.CStr());
    return world;
}

void BaseGame::DestroyWorld(World* world)
{
    // Script objects drop what they kept for the world while its services still exist.
    if (ScriptAPIs* apis = m_services.scriptAPIs)
        apis->NotifyWorldDestroyed(static_cast<WorldService*>(world), World::kServiceTypeId);
    if (m_activeScriptWorld == world)
        m_activeScriptWorld = nullptr;
    // Receivers of the world's message manager keep its context until the manager goes with it.
    WorldScriptContext** context = m_worldScriptContexts.Find(world);
    WorldScriptContext* owned = context ? *context : nullptr;
    delete world;
    m_worldScriptContexts.Erase(world);
    delete owned;
}

void BaseGame::OnOSEvent(const OSEvent& event)
{
    World* primary = m_worldManager ? m_worldManager->PrimaryWorld() : nullptr;
    Messaging::Manager* messages = primary ? primary->GetMessageManager() : nullptr;
    if (!messages)
        return;
    const uint64_t value = event.Kind() == DelayedEvent::kKind ? static_cast<const DelayedEvent&>(event).value
                                                                 : event.flag;
    if (GameEventMessage* message = messages->Create<GameEventMessage>(event.Kind(), value))
        messages->Post(message);
}
