// BaseGame's engine systems: their start in one fixed order (InitialiseSystems), and their
// release in the reverse (ShutdownSystems, DestroyServices). Systems without code of their own
// yet are driven through ShellSystems.
#include "application/ApplicationInterface.h"
#include "application/AudioOptionsSettings.h"
#include "application/BaseGame.h"
#include "application/BaseGameLog.h"
#include "application/EngineResourceTypes.h"
#include "application/ShellTrees.h"
#include "application/EngineStartDesc.h"
#include "application/LuaMainScriptHost.h"
#include "application/ShellCallLog.h"
#include "application/ShellStartHelpers.h"
#include "application/ShellSystems.h"
#include "application/UserDataFolders.h"
#include "application/XMLLoadSave.h"
#include "application/players/PlayerManager.h"
#include "kestro/src/core/worlds/LuaWorldScript.h"
#include "network/fNetCore.h"
#include "network/fNetObject.h"
#include "network/fNetRemoteFileServer.h"
#include "application/RemoteFileService.h"
#include "kestro/src/core/worlds/ResourceWorldLoadServices.h"
#include "data/database/DatabaseLayer.h"
#include "data/xml/fXMLValue.h"
#include "kestro/src/core/content/ContentFolderManager.h"
#include "kestro/src/core/content/OverlayManager.h"
#include "kestro/src/core/content/OverlayStack.h"
#include "kestro/src/core/content/TranslationTable.h"
#include "kestro/src/core/debug/ArgumentParser.h"
#include "kestro/src/core/entity/PauseManager.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/input/InputDeviceManager.h"
#include "kestro/src/core/lod/LODManager.h"
#include "kestro/src/core/log/fDebugMessageChannel.h"
#include "kestro/src/core/log/fLogHook.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/TextResourceType.h"
#include "kestro/src/core/streaming/ContentPackManager.h"
#include "kestro/src/core/streaming/StreamManager.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "kestro/src/core/time/fRandomFloatBetween.h"
#include "kestro/src/core/time/fTime.h"
#include "render/core/material/fMaterialLibrary.h"
#include "script/host/LuaManager.h"
#include "script/host/ScriptModules.h"
#include "simulation/physics/ModelPhysicsResource.h"

#include <cstdlib>
#include <new>

namespace
{
constexpr uint32_t kWorldScratchEntries = 128;
constexpr uint32_t kResourceContextSlots = 3;
constexpr int32_t kStartupOverlays = 32;

uint32_t g_textTypeUses = 0;
uint32_t g_networkUses = 0;
uint32_t g_motionGraphUses = 0;
bool g_networkStarted = false;

// The application's resource listener: the main content has loaded (its users read the count).
class ContentLoadedListener final : public Resource::ContentListener
{
public:
    void OnContentLoaded() override { ++loads; }
    uint32_t loads = 0;
};
ContentLoadedListener g_contentListener;
}  // namespace

ShellSystems* BaseGame::CreateShellSystems() { return new (std::nothrow) RecordingShellSystems(); }

Kestro::Shell::ShellServices BaseGame::CreateShellServices()
{
    Kestro::Shell::ShellServices services;
    services.shell = new (std::nothrow) Kestro::Shell::InertShell();
    services.console = new (std::nothrow) Kestro::Shell::InertConsole();
    services.screens = new (std::nothrow) Kestro::Shell::InertDebugScreens();
    m_ownsShellServices = true;
    return services;
}

Resource::ContentFolderManager* BaseGame::CreateContentStreamFront()
{
    return new (std::nothrow) Resource::ContentFolderManager(m_resourceContext);
}

MainScriptHost* BaseGame::CreateScriptHost(const fStringA& moduleName)
{
    if (!Kestro::LuaManager::IsStarted() || !ScriptModules::Find(m_resourceContext, moduleName.CStr()))
    {
        fLogBaseGameWarn("no main script module %s", moduleName.CStr());
        return nullptr;
    }
    return new (std::nothrow) LuaMainScriptHost(moduleName.CStr());
}

void BaseGame::RegisterEngineResourceTypes() { EngineResourceTypes::RegisterTableA(); }
// Models come with the data types: the simulation reads their physics descriptions in place.
void BaseGame::RegisterEngineDataResourceTypes()
{
    EngineResourceTypes::RegisterTableB();
    ModelPhysicsResourceType::Register();
}
void BaseGame::UnregisterEngineDataResourceTypes()
{
    ModelPhysicsResourceType::Unregister();
    EngineResourceTypes::UnregisterTableB();
}
void BaseGame::UnregisterEngineResourceTypes() { EngineResourceTypes::UnregisterTableA(); }

void BaseGame::InitialiseSystems()
{
    const EngineStartDesc& desc = fEngineStartDesc();
    m_systems = CreateShellSystems();
    ShellSystems& systems = *m_systems;

    systems.Step("Animation", "Start");
    if (g_textTypeUses++ == 0)
        TextResourceType::Register();
    // The 128-entry element buffer that the world frame work shares.
    m_worldScratchCount = kWorldScratchEntries;
    if (!LODManager::InitialiseSharedBuffer())
        fLogBaseGameWarn("the shared level-of-detail buffer could not be made");
    systems.Step("Animation", "CreateGlobalRecord");
    systems.Step("Physics", "CreateArena");
    systems.Step("Physics", "Start");
    m_physicsDefaultMaterial = SymbolHandle("Default");

    // The seed is stamped twice from two clock reads: the engine's and the C library's.
    fTimeValue now = fGetMonotonicTime();
    ShellStart::StampGlobalSeed(now.seconds, now.nanoseconds);
    now = fGetMonotonicTime();
    ShellStart::StampMaskedMinStdSeed(now.seconds, now.nanoseconds);
    now = fGetMonotonicTime();
    srand(uint32_t(ShellStart::MillisecondStamp(now.seconds, now.nanoseconds)));
    // Script timers' jitter, stamped the same way: it differs from run to run.
    now = fGetMonotonicTime();
    int32_t jitter = int32_t(fRandomFloatBetweenState());
    ShellStart::StampSeed(jitter, now.seconds, now.nanoseconds);
    fSeedRandomFloatBetween(uint32_t(jitter));

    m_contentHolder = new (std::nothrow) Resource::ArchiveSource();
    m_resourceContext = new (std::nothrow) ResourceContext(kResourceContextSlots);
    m_contentStreamFront = CreateContentStreamFront();
    m_startupOverlays = new (std::nothrow) Resource::OverlayStack(kStartupOverlays, m_resourceContext, m_contentHolder);
    systems.Step("ContentLoader", "Create");
    m_streamManager = new (std::nothrow) Resource::StreamManager();
    if (m_streamManager)
        m_contentPacks = new (std::nothrow) Resource::ContentPackManager(m_streamManager);
    if (m_contentStreamFront)
        m_contentStreamFront->AddContentListener(&g_contentListener);

    systems.Step("Render", "RegisterMaterialEditorParamDesc");
    fMaterialSystem::RegisterMaterialEditorParamDesc();
    RegisterEngineResourceTypes();
    RegisterEngineDataResourceTypes();
    if (!m_trees)
        m_trees = new (std::nothrow) ShellTrees();
    if (m_trees)
        m_trees->Start(m_resourceContext, m_contentStreamFront);

    systems.Step("Input", "CreateDebugScreen");
    if (m_interface)
    {
        m_interface->Input().Controls().CreateDebugScreen();
        m_interface->Input().SetActive(true);
    }
    m_playerManager = new (std::nothrow) PlayerManager();
    if (m_playerManager)
        m_playerManager->SetRequestHost(m_frameListenerHub);
    systems.Step("StartupRegistry", "Start");
    m_pauseManager = CreatePauseManager();
    if (m_playerManager)
        m_playerManager->CreateUIStringProvider(&m_uiRouter);

    m_shell = CreateShellServices();
    if (m_shell.shell)
        m_shell.shell->BeginRegistration();
    const Kestro::Shell::VocabularyKind::Vocabulary kinds[] = {Kestro::Shell::VocabularyKind::kDebugScreens,
                                                               Kestro::Shell::VocabularyKind::kLogLevels,
                                                               Kestro::Shell::VocabularyKind::kLogChannels};
    for (auto kind : kinds)
        if (auto* k = new (std::nothrow) Kestro::Shell::VocabularyKind(kind, m_shell.console, m_shell.shell, m_shell.screens))
            m_argumentKinds.PushBack(k);
    if (m_shell.shell)
    {
        RegisterCommands();
        m_shell.shell->EndRegistration();
    }

    DatabaseLayerAddUse(nullptr, false);
    RideSymbolTableAddUse();
    m_databaseLayerStarted = true;
    m_namedDatabases = new (std::nothrow) NamedDatabaseManager(&m_databaseFace);
    systems.Step("Audio", "Start");
    if (m_settings.soundEffects)
        systems.SetAudioState("TEMP_SFX", "TEMP_SFX_On");
    else
        systems.SetAudioState("TEMP_SFX", "TEMP_SFX_Off");
    AudioOptionsSettings audio;
    m_configManager.ApplyCurrentPreset(&audio);
    systems.SetAudioVolumes(audio.volume, audio.muteSfx, audio.muteMenuMusic, audio.muteRideMusic, audio.muteGui);

    if (desc.scriptHeapSizes[0] != 0)
    {
        LuaManagerSettings script;
        script.symbolSource = m_resourceContext;
        script.heapSize = desc.scriptHeapSizes[0];
        script.gcPause = desc.scriptCollectionPauses[0];
        script.gcStepMultiplier = desc.scriptCollectionStepMultipliers[0];
        script.services = &m_shell;
        Kestro::LuaManager::Start(desc.scriptHeapSizes[0], script);
        m_scriptManagerStarted = Kestro::LuaManager::IsStarted();
        if (m_scriptManagerStarted)
        {
            SetScriptLinkSet(Kestro::LuaManager::ErrorLogListener());
            // Log warnings and errors of the game thread reach the script manager's channel,
            // whose listener (linked by the frame) prints the script stack that led to them.
            fDebugMessageChannel::SetCurrent(Kestro::LuaManager::DebugChannel());
            fLogSetMessageHook(&fDebugMessageChannel::SendLogMessage);
            m_worldScriptHost = new (std::nothrow) LuaWorldScriptHost(Kestro::LuaManager::MainStateHolder());
            if (m_worldScriptHost)
                m_worldScriptHost->AddListener(&m_scriptWorldContext);
        }
    }
    if (desc.scriptHeapSizes[1] != 0)
    {
        // Only one script manager exists.
        fLogBaseGameError("a second script heap was asked for");
        __builtin_trap();
    }
    m_thirdText = m_settings.thirdText;
    ShellCallLog::Record("Application.CopyThirdText");
    if (m_contentStreamFront)
    {
        m_contentStreamFront->SetPlayerManager(m_playerManager);
        ShellCallLog::Record("ContentStreamFront.SetPlayerManager");
    }

    // The socket layer and the object registries; the network manager is made only on request.
    if (g_networkUses++ == 0)
    {
        g_networkStarted = fNetCore::Startup();
        if (g_networkStarted)
            fNetObject::RecordNetCoreStarted();
        fNetObject::CreateRegistries();
        ShellCallLog::Record("Network.Start");
    }
    m_networkStarted = g_networkStarted;
    StartRemoteFiles();
    systems.Step("InterfaceText", "CreateTables");
    if (g_motionGraphUses++ == 0)
        systems.Step("MotionGraph", "CreateRegistry");

    fArray<fStringA> translations;
    for (uint64_t i = 0; i < m_settings.translationFiles.Count(); ++i)
        translations.PushBack(m_settings.translationFiles[i]);
    m_onlineServices = new (std::nothrow) OnlineServices(this);
    if (m_onlineServices)
        m_onlineServices->Init();
    m_worldManager = new (std::nothrow) WorldManager(this, m_resourceContext);
    if (!m_worldLoadServices)
        m_worldLoadServices = new (std::nothrow) ResourceWorldLoadServices(m_contentPacks);
    if (m_worldManager)
    {
        m_worldManager->AddListener(this);
        m_worldManager->SetLoadServices(m_worldLoadServices, m_resourceContext);
    }
    systems.Step("PauseManager", "Start");
    if (m_pauseManager)
    {
        // The operating system's pause reaches it through the frame listener hub; scripts and
        // the animation side find its levels by name.
        m_pauseManager->AttachOSPauseSource(m_frameListenerHub);
        m_pauseManager->RegisterLevelNames();
    }
    AddTranslationFiles(translations);
    m_systemsInitialised = true;
}

void BaseGame::AddTranslationFiles(const fArray<fStringA>& names)
{
    if (!m_localisation)
        m_localisation = new (std::nothrow) Resource::TranslationTable(this);
    if (!m_localisation)
        return;
    const fStringA folder = GetUserDataFolder(UserDataFolders::kTranslations);
    for (uint64_t i = 0; i < names.Count(); ++i)
    {
        fStringA path;
        if (!ShellStart::CombineInsideFolder(folder, names[i], path))
        {
            fLogBaseGameWarn("translation file %s lies outside the Translations folder; skipped", names[i].CStr());
            continue;
        }
        if (fFileIO::FileExists(path))
            m_localisation->LoadFile(path);
    }
}

fNetRemoteFileServer* BaseGame::CreateRemoteFileServer()
{
    return new (std::nothrow) fNetRemoteFileServer;
}

void BaseGame::StartRemoteFiles()
{
    // Without the setting no socket is opened and no manager exists.
    const int32_t port = RemoteFileService::PortFromEnvironment();
    if (port < 0 || m_remoteFiles)
        return;
    if (!m_networkStarted)
    {
        fLogBaseGameError("%s: the socket layer did not start; no remote files", RemoteFileService::kVariable);
        return;
    }
    fNetRemoteFileServer* server = CreateRemoteFileServer();
    RemoteFileService* service = server ? new (std::nothrow) RemoteFileService(server) : nullptr;
    if (!service)
    {
        delete server;
        return;
    }
    if (!service->Start(static_cast<uint16_t>(port)))
    {
        delete service;
        return;
    }
    m_remoteFiles = service;
    m_services.networkManager = service->Manager();
}

void BaseGame::StopRemoteFiles()
{
    m_services.networkManager = nullptr;
    delete m_remoteFiles;
    m_remoteFiles = nullptr;
}

void BaseGame::ShutdownSystems()
{
    ShellSystems* systems = m_systems;
    StopOnlineServices();
    // Its reference on the main state goes before the state does.
    delete m_worldScriptHost;
    m_worldScriptHost = nullptr;
    if (m_scriptManagerStarted)
    {
        SetScriptLinkSet(nullptr);
        fLogSetMessageHook(nullptr);
        if (fDebugMessageChannel::Current() == Kestro::LuaManager::DebugChannel())
            fDebugMessageChannel::SetCurrent(nullptr);
        Kestro::LuaManager::Shutdown();
        m_scriptManagerStarted = false;
    }
    if (m_playerManager)
        m_playerManager->SignOutAllPlayers();
    // The holder goes when nothing holds its archives any more (UnloadContent, DestroyServices).
    LODManager::ShutdownSharedBuffer();
    m_worldScratchCount = 0;
    if (systems)
        systems->Step("Animation", "Shutdown");
    if (g_textTypeUses > 0 && --g_textTypeUses == 0)
        TextResourceType::Unregister();
    if (systems)
        systems->Step("Render", "UnregisterMaterialEditorParamDesc");
    fMaterialSystem::UnregisterMaterialEditorParamDesc();
    UnregisterEngineDataResourceTypes();
    UnregisterEngineResourceTypes();
    m_systemsInitialised = false;
}

void BaseGame::DestroyServices()
{
    ShellSystems* systems = m_systems;
    if (g_motionGraphUses > 0 && --g_motionGraphUses == 0 && systems)
        systems->Step("MotionGraph", "DestroyRegistry");
    if (systems)
        systems->Step("StartupRegistry", "Stop");
    delete m_playerManager;
    m_playerManager = nullptr;
    delete m_pauseManager;
    m_pauseManager = nullptr;
    if (systems)
        systems->Step("Physics", "Shutdown");
    m_physicsDefaultMaterial.Release();
    if (m_contentStreamFront)
    {
        m_contentStreamFront->RemoveContentListener(&g_contentListener);
        if (m_trees)
            m_trees->Unregister();
        m_contentStreamFront->Unload();
        delete m_contentStreamFront;
        m_contentStreamFront = nullptr;
    }
    if (m_worldManager)
    {
        m_worldManager->RemoveListener(this);
        delete m_worldManager;
        m_worldManager = nullptr;
    }
    delete m_worldLoadServices;
    m_worldLoadServices = nullptr;
    StopRemoteFiles();
    if (g_networkUses > 0 && --g_networkUses == 0)
    {
        // Stops the socket layer too when its start succeeded.
        fNetObject::DestroyRegistries();
        ShellCallLog::Record("Network.Shutdown");
        g_networkStarted = false;
    }
    if (systems)
        systems->Step("Audio", "Release");
    // The registry's commands and argument kind go while the console services still exist.
    delete m_namedDatabases;
    m_namedDatabases = nullptr;
    if (m_databaseLayerStarted)
    {
        RideSymbolTableReleaseUse();
        DatabaseLayerReleaseUse();
        m_databaseLayerStarted = false;
    }
    ReleaseShellServices();
    delete m_localisation;
    m_localisation = nullptr;
    if (m_resourceContext)
    {
        Release(m_resourceContext);
        m_resourceContext = nullptr;
    }
    delete m_contentHolder;
    m_contentHolder = nullptr;
    // A start that never reached its content still has the device search in flight.
    if (m_inputRefresh)
    {
        TaskScheduler::WaitForCounter(m_inputRefresh);
        delete m_inputRefresh;
        m_inputRefresh = nullptr;
    }
    if (m_inputStarted)
    {
        InputDeviceManager::Destroy();
        m_inputStarted = false;
    }
    delete m_systems;
    m_systems = nullptr;
}

void BaseGame::ReleaseShellServices()
{
    // Commands go before the kinds their signatures name, and both before the services.
    m_commands.Clear();
    for (uint64_t i = 0; i < m_argumentKinds.Count(); ++i)
        delete m_argumentKinds[i];
    m_argumentKinds.Clear();
    if (m_ownsShellServices)
    {
        delete m_shell.console;
        delete m_shell.screens;
        delete m_shell.shell;
        m_ownsShellServices = false;
    }
    m_shell = Kestro::Shell::ShellServices();
}

Kestro::Shell::ShellServices BaseGame::DatabaseFace::GetShellServices() { return m_game->m_shell; }

ResourceProvider* BaseGame::DatabaseFace::GetResourceContext() { return m_game->m_resourceContext; }

void BaseGame::DatabaseFace::AddContentListener(Resource::ContentListener* listener)
{
    if (m_game->m_contentStreamFront)
        m_game->m_contentStreamFront->AddContentListener(listener);
}

void BaseGame::DatabaseFace::RemoveContentListener(Resource::ContentListener* listener)
{
    if (m_game->m_contentStreamFront)
        m_game->m_contentStreamFront->RemoveContentListener(listener);
}

bool BaseGame::SetDisplaySettings(const DisplaySettings& settings) { return m_display.SetDisplaySettings(settings); }
void BaseGame::HostLockRender() { m_display.HostLockRender(); }
void BaseGame::HostUnlockRender() { m_display.HostUnlockRender(); }

void BaseGame::StopOnlineServices()
{
    if (!m_onlineServices)
        return;
    m_onlineServices->Shutdown();
    delete m_onlineServices;
    m_onlineServices = nullptr;
}
