// The shell's whole start and stop in a child process, on the recording stand-ins: the order of
// the systems' start, start-up content and shutdown in one call log, the engine resource types
// registered for the run and gone after it, the application's commands through a working shell,
// a failed device and an adapter list without a capable adapter.
#include "application/BaseGame.h"
#include "application/BaseGameMainWindow.h"
#include "application/EngineCore.h"
#include "application/EngineResourceTypes.h"
#include "application/EngineStartDesc.h"
#include "application/BaseGameGlobals.h"
#include "application/GraphicsDevice.h"
#include "interface/input/TouchRouter.h"
#include "application/ShellCallLog.h"
#include "application/ShellStartHelpers.h"
#include "application/PlatformSession.h"
#include "application/TelemetryMessage.h"
#include "application/players/PlayerProfileOPlatform.h"
#include "application/players/PlayerManager.h"
#include "data/database/DatabaseLayer.h"
#include "kestro/src/core/entity/PauseManager.h"
#include "kestro/src/core/input/InputDeviceManager.h"
#include "kestro/src/core/movie/fMovie.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/time/fRandomFloatBetween.h"
#include "kestro/src/core/time/fTime.h"
#include "kestro/src/core/streaming/ContentPackManager.h"
#include "kestro/src/core/window/fWindow.h"
#include "kestro/src/platform/PlatformWindowHeadless.h"
#include "kestro/src/platform/WindowConstants.h"
#include "network/fNetCore.h"
#include "network/fNetObject.h"
#include "ovp/ovp.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaStateHolder.h"
#include "script/host/binding/LuaAPI.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/vm/Lua.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "tests/application/ScenarioApplication.h"
#include "tests/support/TestShell.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
ovp_telemetry_msg* Alloc() { return reinterpret_cast<ovp_telemetry_msg*>(uintptr_t(0x1000)); }
int32_t AddKey(ovp_telemetry_msg*, ovp_span) { return 0; }
int32_t AddString(ovp_telemetry_msg*, ovp_span text)
{
    ShellCallLog::Recordf("Telemetry.%.*s", int(text.length), text.data);
    return 0;
}
int32_t AddNumber(ovp_telemetry_msg*, double) { return 0; }
int32_t Map(ovp_telemetry_msg*) { return 0; }
void Free(ovp_telemetry_msg*) {}
int32_t Send(ovp_telemetry_msg*)
{
    ShellCallLog::Record("Telemetry.Send");
    return 0;
}
int32_t Exit(uint32_t budget)
{
    ShellCallLog::Recordf("PlatformClient.Exit %u", budget);
    return 0;
}
const TelemetryClientApi kRecorder = {&Alloc, &AddKey, &AddString, &AddNumber, &Map, &Map, &Free, &Send, &Exit};

ovp_user* const kSessionUser = reinterpret_cast<ovp_user*>(uintptr_t(0x2000));
int32_t Init(const ovp_init_params* params)
{
    ShellCallLog::Recordf("PlatformClient.Init %.*s", int(params->app_version.length), params->app_version.data);
    return OVP_OK;
}
int32_t LoginSession(ovp_user** out, uint64_t, const ovp_span* name, const ovp_span*, const ovp_span*)
{
    ShellCallLog::Recordf("PlatformClient.LoginSession %d", int(name->length > 0));
    *out = kSessionUser;
    return OVP_OK;
}
int32_t Logout(ovp_user* user)
{
    ShellCallLog::Recordf("PlatformClient.Logout %d", int(user == kSessionUser));
    return OVP_OK;
}
int32_t SetTelemetryUser(ovp_user* user)
{
    ShellCallLog::Recordf("PlatformClient.SetTelemetryUser %d", int(user == kSessionUser));
    return OVP_OK;
}
const PlatformClientApi kPlatformRecorder = {&Init, &LoginSession, &Logout, &SetTelemetryUser};

uint32_t RegisteredEngineTypes()
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < EngineResourceTypes::kTableACount; ++i)
        n += EngineResourceTypes::TypeA(i) && FindTypeByKey(EngineResourceTypes::TypeA(i)->TypeKey()) ? 1 : 0;
    for (uint32_t i = 0; i < EngineResourceTypes::kTableBCount; ++i)
        n += EngineResourceTypes::TypeB(i) && FindTypeByKey(EngineResourceTypes::TypeB(i)->TypeKey()) ? 1 : 0;
    return n;
}

// Index of the first call at or after `from` that begins with `prefix`; -1 when none.
int Find(const std::vector<std::string>& calls, const std::string& prefix, int from = 0)
{
    for (int i = from; i < int(calls.size()); ++i)
        if (calls[i].compare(0, prefix.size(), prefix) == 0)
            return i;
    return -1;
}

// A module of the engine-wide set that keeps the times each frame gives it.
struct AdvanceProbe final : Kestro::LuaScript::LuaAPI
{
    void RegisterModule(LuaStateHandle) override {}
    void BindModule(Kestro::Lua::lua_State*, LuaRef, const char*) override {}
    void Advance(int64_t raw, int64_t scaled) override
    {
        ++advances;
        unscaled &= raw == scaled && raw > 0;
    }
    uint32_t advances = 0;
    bool unscaled = true;
};

// The life-cycle events of the window's visibility, in order ("-" hidden, "+" shown).
struct VisibilityListener final : PLMEventListener
{
    void OnSuspend(int32_t*) override {}
    void OnResume() override {}
    void OnConstrained() override {}
    void OnUnconstrained() override {}
    void OnActivated() override {}
    void OnDeactivated() override {}
    void OnVisible() override { heard += '+'; }
    void OnInvisible() override { heard += '-'; }
    std::string heard;
};

// Shows or hides the window where it is through the window back end, and waits until the window
// thread has handled the message that follows.
void ShowWindowWhereItIs(void* handle, bool show)
{
    PlatformWindowHeadless::WindowRecord record;
    if (!PlatformWindow::Headless()->GetWindowRecord(handle, &record))
        return;
    PlatformWindow::Get()->SetWindowPos(handle, record.outer.left, record.outer.top,
                                        record.outer.right - record.outer.left, record.outer.bottom - record.outer.top,
                                        fWin::kSwpNoZOrder | fWin::kSwpNoActivate |
                                            (show ? fWin::kSwpShowWindow : fWin::kSwpHideWindow));
    bool ran = false;
    CallOnWindowThread(fMakeDelegate([] {}), &ran);
}

class ShellGame final : public BaseGame
{
public:
    static constexpr uint32_t kQuitFrame = 4;
    explicit ShellGame(const fArray<fStringA>& arguments) : BaseGame(arguments)
    {
        m_settings.reducedTextureMips = 1;
        m_settings.soundEffects = 1;
        Settings().thirdText = fStringA("third");
        Settings().renderFlag = 7;
    }

    void* GetGameServices() override { return nullptr; }
    Kestro::Shell::ShellServices CreateShellServices() override { return shell.Services(); }
    ScriptAPIs* CreateScriptAPIs() override
    {
        auto* apis = new ScriptAPIs();
        apis->AddModule("probe", &probe);
        return apis;
    }
    // Called once, with the renderer's start filled from the device, movies and settings.
    void AdjustRenderStart(RenderStartRecord& start) override
    {
        ++renderStarts;
        renderStartFilled = start.device && start.device == GetDevice() && start.effectPool == Display().EffectPool() &&
                            start.backBuffer && start.backBuffer == Display().BackBuffer() && start.movieManager &&
                            start.movieManager == GetMovieManager() && start.configManager == &GetConfigManager() &&
                            start.renderFlag == 1 && !start.effectsArchive.IsEmpty();
        start.effectsArchive = fStringA("adjusted.arc");
    }
    void PostStartHook() override
    {
        typesDuringRun = RegisteredEngineTypes();
        inputDuringRun = InputDeviceManager::Get() != nullptr;
        // The player draws through the graphics device's movie face.
        moviesDuringRun = GetMovieManager() && GetDevice() && GetDevice()->Movies() &&
                          GetMovieManager()->Device() == GetDevice()->Movies();
        packsRunning = GetStreamManager() && GetContentPackManager() &&
                       GetContentPackManager()->GetState() == Resource::ContentPackManager::kRunning;
        packNameSink = GetContentPackManager() && GetContentPackManager()->HasNameSink();
        rideSymbols = RideSymbolTable() != nullptr && RideSymbolTable()->Valid() && RideSymbolTable()->CaseSensitive() &&
                      RideSymbolTable()->BucketCount() == 1024;
        window = m_mainWindow && m_mainWindow->Window() ? m_mainWindow->Window()->handle : nullptr;
        thirdText = ThirdText() == fStringA("third");
        frontPlayers = GetContentStreamFront() && GetPlayerManager() &&
                       GetContentStreamFront()->GetPlayerManager() == GetPlayerManager();
        networkUp = fNetCore::StartCount() == 1 && fNetObject::RegistriesExist();
        // Started owners: the pause manager knows its levels by name, the render parameter
        // names live in their own case-insensitive table, the input devices are switched on.
        pauseLevels = GetPauseManager() && GetPauseManager()->FindLevel("World") == PauseLevel::World &&
                      GetPauseManager()->FindLevel("OSPause") == PauseLevel::OSPause;
        renderNames = RenderParameterSymbols() && RenderParameterSymbols()->Valid() &&
                      !RenderParameterSymbols()->CaseSensitive() && RenderParameterSymbols()->BucketCount() == 1024;
        inputOn = InputDeviceManager::Get() && InputDeviceManager::Get()->IsSwitchedOn();
    }
    bool pauseLevels = false;
    bool renderNames = false;
    bool inputOn = false;
    void UpdateGameSpeed(float step, int64_t* stepNs) override
    {
        if (FrameCounter() == 2)
        {
            RunCommands();
            GetPLMListenerRegistry().AddListener(&visibility);
            ShowWindowWhereItIs(window, false);
        }
        if (FrameCounter() == 3)
            ShowWindowWhereItIs(window, true);
        if (FrameCounter() == kQuitFrame)
            RequestQuit();
        BaseGame::UpdateGameSpeed(step, stepNs);
    }
    std::string Run(const char* line)
    {
        shell.output.clear();
        shell.Run(line);
        return shell.output;
    }
    void RunCommands()
    {
        // What the begin of the run left for the frames.
        LuaStateHolder* main = Kestro::LuaManager::MainStateHolder();
        Kestro::Lua::lua_State* L = main->State();
        apiPublished = GetScriptAPIs() && GetScriptAPIs()->IsAttached() && m_scriptOwner.listeners == 1 &&
                       Kestro::Lua::lua_getglobal(L, "api") == Kestro::Lua::LUA_TTABLE;
        Kestro::Lua::lua_pop(L, 1);
        scriptSymbolsFromApplication = main->SymbolSource() == static_cast<ResourceProvider*>(GetResourceContext());
        worldsShareSet = GetWorldManager() && GetWorldManager()->GetScriptAPIs() == GetScriptAPIs();
        // Made by start-up, told the window's size; the desktop reports no touch input.
        const TouchRouter* touches = GetTouchRouter();
        inputManager = touches && touches->ScreenWidth() == 1280.0f && touches->ScreenHeight() == 720.0f &&
                       !touches->IsTouchAvailable() && touches->GetTouchCount(0) == 0;
        sessionUser = fPlatformSessionUser() == kSessionUser;
        fArray<fStringA> words, output;
        uiToggled = UIRenderingCommandRegistered() && m_uiRenderingToggle.HandleCommand(fStringA("toggleuirendering"), words, output) &&
                    !UIRenderingOn();
        databases = Run("ListDatabases");
        debugList = Run("DebugScreen");
        debugMissing = Run("DebugScreen NoSuchScreen");
        debugFound = Run("DebugScreen \"CP Manager\" Folders");
        luaSum = Run("Lua 1+2");
        luaStatement = Run("Lua \"x = 1\"");
        luaError = Run("Lua error('a')");
        luaList = Run("Lua \"1, 'a', nil\"");
        // The parser refuses a missing argument; the handler checks the count all the same.
        shell.output.clear();
        Kestro::Shell::ArgumentList one;
        auto* word = Kestro::Shell::ArgValue<fStringA>::Make();
        word->value = fStringA("fTask");
        one.PushBack(Kestro::Shell::NamedArg{fStringA(""), Kestro::Shell::ArgValueHandle(word)});
        OnLogLevel(one);
        logUsage = shell.output;
        logOk = Run("LogLevel fTask warn");
        Run("ExportResourceSymbols HEAP");
        Run("ExportResourceSymbols heap");
        struct stat st;
        heapFiles = stat("HeapExport_0.txt", &st) == 0 && stat("HeapExport_1.txt", &st) == 0;
        Run("RenderVersion");
        Run("RenderFPS");
        fpsBothOn = RenderVersionDisplay() && SmoothedFrameRateDisplay();
        PlayerHandle player = GetPlayerManager()->RequestSignIn(0);
        signedIn = player->IsValid() && GetPlayerManager()->IsSignedIn(player.Get()) &&
                   GetPlayerManager()->IsRequestHandlerRegistered();
    }

    TestShell shell;
    AdvanceProbe probe;
    VisibilityListener visibility;
    bool worldsShareSet = false;
    bool inputManager = false;
    uint32_t typesDuringRun = 0;
    bool inputDuringRun = false;
    bool moviesDuringRun = false;
    bool packsRunning = false;
    bool packNameSink = false;
    bool rideSymbols = false;
    bool fpsBothOn = false;
    bool heapFiles = false;
    bool signedIn = false;
    bool apiPublished = false;
    bool scriptSymbolsFromApplication = false;
    bool sessionUser = false;
    bool uiToggled = false;
    bool thirdText = false;
    int renderStarts = 0;
    bool renderStartFilled = false;
    bool frontPlayers = false;
    bool networkUp = false;
    void* window = nullptr;
    std::string databases, debugList, debugMissing, debugFound;
    std::string luaSum, luaStatement, luaError, luaList, logUsage, logOk;
};

f3dGraphicsDeviceLayer* g_layer = nullptr;

void RunShellGame()
{
    ShellCallLog::Enable(true);
    fSetTelemetryClient(&kRecorder);
    fSetPlatformClient(&kPlatformRecorder);
    GraphicsDeviceLayer::Set(g_layer);
    EngineCore::Start();
    {
        ShellGame* game = new ShellGame(fArray<fStringA>());
        game->RunLoop();
        const std::vector<std::string> calls = ShellCallLog::Calls();
        CHILD_CHECK(game->FrameCounter() >= ShellGame::kQuitFrame, 10);
        CHILD_CHECK(game->typesDuringRun == 37, 11);
        CHILD_CHECK(RegisteredEngineTypes() == 0 && EngineResourceTypes::TypeA(0) == nullptr, 12);
        CHILD_CHECK(game->inputDuringRun && game->moviesDuringRun && InputDeviceManager::Get() == nullptr, 13);
        CHILD_CHECK(game->packsRunning && !game->GetContentPackManager() && !game->GetStreamManager(), 44);
        // The database start keeps the ride code's name table until its stop.
        CHILD_CHECK(game->rideSymbols && RideSymbolTable() == nullptr, 59);
        // Start-up content attaches the pack manager's name sink.
        CHILD_CHECK(game->packNameSink, 60);
        CHILD_CHECK(game->luaSum == "3.000000\nOK.\n", 14);
        CHILD_CHECK(game->debugList.compare(0, 30, "Searching for debug screens:-\n") == 0 &&
                        game->debugList.find("CP Manager\n") != std::string::npos &&
                        game->debugList.find(" debug screens.\n") != std::string::npos,
                    40);
        CHILD_CHECK(game->databases.find("AutoLocalisation") != std::string::npos, 43);
        CHILD_CHECK(game->debugMissing == "Couldn't find screen NoSuchScreen\n", 41);
        CHILD_CHECK(game->debugFound == "Switched to CP Manager:Folders\n", 42);
        CHILD_CHECK(game->luaStatement == "Syntax error.\n", 15);
        CHILD_CHECK(game->luaError.compare(0, 7, "Error: ") == 0 && game->luaError.back() == '\n', 16);
        CHILD_CHECK(game->luaList == "1.000000, a, nil\nOK.\n", 17);
        CHILD_CHECK(game->logUsage == "Failed to set log level.\nUsage: loglevel <system> <level>\n", 18);
        CHILD_CHECK(game->logOk == "Ok.\n", 25);
        CHILD_CHECK(game->heapFiles && game->fpsBothOn && game->signedIn, 19);
        CHILD_CHECK(game->pauseLevels && game->renderNames && game->inputOn, 65);
        // Start: systems, then the device, then start-up content. Stop: the interface's movies,
        // telemetry and the platform client, the world's unload, the systems, the device, the services.
        const int animation = Find(calls, "Animation.Start");
        const int audioState = Find(calls, "Audio.SetState TEMP_SFX=TEMP_SFX_On");
        const int network = Find(calls, "Network.Start");
        const int device = Find(calls, "Device.CreateDeviceAndSwapChain");
        const int models = Find(calls, "Models.RegisterTypes");
        const int movies = Find(calls, "Movies.Create");
        const int screen = Find(calls, "UserInterface.Create");
        CHILD_CHECK(animation >= 0 && animation < audioState && audioState < network && network < device, 20);
        // After the script manager's start (the volumes come before it), before the network.
        const int volumes = Find(calls, "Audio.SetVolumes");
        const int thirdText = Find(calls, "Application.CopyThirdText");
        const int frontPlayers = Find(calls, "ContentStreamFront.SetPlayerManager");
        CHILD_CHECK(volumes >= 0 && volumes < thirdText && thirdText < frontPlayers && frontPlayers < network, 61);
        CHILD_CHECK(game->thirdText && game->frontPlayers, 62);
        // The adjusted record is the one the renderer starts with.
        CHILD_CHECK(game->renderStarts == 1 && game->renderStartFilled, 63);
        CHILD_CHECK(Find(calls, "Render.Initialise adjusted.arc") > device && game->EffectsArchive() == fStringA("adjusted.arc"), 64);
        CHILD_CHECK(device < models && models < movies && movies < screen, 21);
        // The interface follows the display once the start-up content chose its language pack.
        CHILD_CHECK(Find(calls, "UserInterface.AttachRenderer") > screen, 71);
        const int releaseMovies = Find(calls, "UserInterface.Stop", screen);
        const int stopped = Find(calls, "Telemetry.game_stopped", screen);
        const int exitCall = Find(calls, "PlatformClient.Exit 5000", screen);
        const int unload = Find(calls, "Extrusion.Shutdown", screen);
        const int systems = Find(calls, "Animation.Shutdown", screen);
        const int release = Find(calls, "Device.ReleaseEffectPool", screen);
        const int services = Find(calls, "StartupRegistry.Stop", screen);
        CHILD_CHECK(releaseMovies > screen && releaseMovies < stopped && stopped < exitCall && exitCall < unload, 22);
        CHILD_CHECK(unload < systems && systems < release && release < services, 23);
        // The interface goes with the content, before the movie system does.
        const int interfaceUnload = Find(calls, "UserInterface.UnloadContent", screen);
        CHILD_CHECK(unload < interfaceUnload && interfaceUnload < Find(calls, "Movies.Destroy", screen), 70);
        // The begin of the run: after the start-up content, before the frames.
        CHILD_CHECK(game->apiPublished && game->scriptSymbolsFromApplication && game->sessionUser && game->uiToggled, 45);
        const int interfaceStart = Find(calls, "UserInterface.Init");
        const int renderStart = Find(calls, "Render.StartManager");
        const int clientInit = Find(calls, "PlatformClient.Init " + std::string(game->GetVersionInfo().text.CStr() ? game->GetVersionInfo().text.CStr() : ""));
        const int login = Find(calls, "PlatformClient.LoginSession 1");
        const int toggled = Find(calls, "Render.UIRenderingOff");
        CHILD_CHECK(screen < interfaceStart && interfaceStart < renderStart && renderStart < clientInit && clientInit < login, 46);
        CHILD_CHECK(login < toggled && toggled < releaseMovies, 47);
        // Telemetry goes out for a session user of its own, handed to the client.
        const int telemetryUser = Find(calls, "PlatformClient.SetTelemetryUser 1");
        CHILD_CHECK(Find(calls, "PlatformClient.LoginSession 1", login + 1) > login && telemetryUser > login &&
                        telemetryUser < toggled,
                    66);
        // The session lasts until the services are gone; the command and the set go with the stop.
        CHILD_CHECK(Find(calls, "PlatformClient.Logout 1", services) > services && fPlatformSessionUser() == nullptr, 48);
        CHILD_CHECK(!game->UIRenderingCommandRegistered() && game->GetScriptAPIs() == nullptr, 49);
        // The main window hidden and shown again: Invisible, then Visible, each once.
        CHILD_CHECK(game->visibility.heard == "-+", 67);
        // The socket layer and the object registries live from the systems' start to their stop.
        CHILD_CHECK(game->networkUp && Find(calls, "Network.Shutdown", network) > network, 68);
        CHILD_CHECK(fNetCore::StartCount() == 0 && !fNetObject::RegistriesExist(), 69);
        // Every frame's render set-up begins the pipeline's frame, then the occlusion pass's.
        int frames = 0;
        for (int at = Find(calls, "Render.BeginFrame"); at >= 0; ++frames)
        {
            const int next = Find(calls, "Render.BeginFrame", at + 1);
            const int occlusion = Find(calls, "Occlusion.FrameSetUp", at);
            CHILD_CHECK(at > login && occlusion > at && (next < 0 || occlusion < next), 51);
            at = next;
        }
        CHILD_CHECK(frames == int(game->FrameCounter()), 52);
        // One frame's steps of the systems without code yet, in the frame's order.
        int at = login;
        for (const char* step : {"UserInterface.Update", "Animation.BeginFrame", "Render.BeginFrame", "InterfaceKit.BeforeRender", "Render.RenderFrame",
                                 "InterfaceKit.AfterRender", "Extrusion.EndFrame", "Audio.RunTasks", "Trees.FrameUpdate"})
        {
            const int next = Find(calls, step, at);
            CHILD_CHECK(next > at, 58);
            at = next;
        }
        // Each frame gives the set the raw step and the step at the game's speed (1 here).
        CHILD_CHECK(game->probe.advances == game->FrameCounter() && game->probe.unscaled, 53);
        CHILD_CHECK(game->worldsShareSet && game->inputManager && game->GetTouchRouter() == nullptr, 54);
        CHILD_CHECK(fTextureLoaderReducedMips() == 1, 57);
        // The quit closes the interface kit's movies and stops the packs before the stop.
        const int closeMovies = Find(calls, "UserInterface.CloseAllMovies", login);
        CHILD_CHECK(closeMovies > login && closeMovies < releaseMovies, 55);
        const uint32_t quitStates = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 6);
        CHILD_CHECK((game->QuitStatesSeen() & quitStates) == quitStates && !(game->QuitStatesSeen() & (1u << 4)), 56);
        const LogicalControl& altF4 = game->AltF4Control();
        CHILD_CHECK(altF4.bindings.Count() == 1 && altF4.bindings[0]->count == 2 && altF4.bindings[0]->ids[0] == 0x2000038u &&
                        altF4.bindings[0]->ids[1] == 0x200003Eu,
                    50);
        // The main window is gone: the back end no longer knows its handle.
        PlatformWindowHeadless::WindowRecord record;
        CHILD_CHECK(game->window != nullptr, 26);
        CHILD_CHECK(!PlatformWindow::Headless()->GetWindowRecord(game->window, &record), 24);
        delete game;
    }
    EngineCore::Shutdown();
}

class FailingGame final : public BaseGame
{
public:
    // Sound effects stay at the settings' default, off.
    explicit FailingGame(const fArray<fStringA>& arguments) : BaseGame(arguments)
    {
        m_settings.hostedWindow = 1;
    }
    void* GetGameServices() override { return nullptr; }
    void PostStartHook() override { ++starts; }
    void InitialiseSystems() override
    {
        fSeedRandomFloatBetween(1);
        const fTimeValue before = fGetMonotonicTime();
        BaseGame::InitialiseSystems();
        const fTimeValue after = fGetMonotonicTime();
        // The jitter is stamped from the clock between the two reads (unless the stamps are
        // negative or wrapped, which leave nothing to check).
        const int64_t low = ShellStart::MillisecondStamp(before.seconds, before.nanoseconds);
        const int64_t high = ShellStart::MillisecondStamp(after.seconds, after.nanoseconds);
        const int64_t state = int64_t(fRandomFloatBetweenState());
        jitterStamped = low < 0 || high < low || (state >= low && state <= high);
        scriptsStarted = Kestro::LuaManager::IsStarted();
        window = m_mainWindow && m_mainWindow->Window() ? m_mainWindow->Window()->handle : nullptr;
    }
    uint32_t starts = 0;
    bool scriptsStarted = true;
    bool jitterStamped = false;
    void* window = nullptr;
};

void RunFailingDevice()
{
    fEngineStartDesc().scriptHeapSizes[0] = 0;
    ShellCallLog::Enable(true);
    fSetTelemetryClient(&kRecorder);
    GraphicsDeviceLayer::Set(g_layer);
    EngineCore::Start();
    {
        FailingGame* game = new FailingGame(fArray<fStringA>());
        game->RunLoop();
        const std::vector<std::string> calls = ShellCallLog::Calls();
        CHILD_CHECK(game->FrameCounter() == 0 && game->starts == 0 && !game->IsStarted(), 30);
        CHILD_CHECK(Find(calls, "Device.CreateDeviceAndSwapChain") >= 0, 31);
        CHILD_CHECK(game->AltF4Control().bindings.Count() == 0, 39);
        CHILD_CHECK(Find(calls, "Models.RegisterTypes") < 0 && Find(calls, "Render.Stop") < 0, 32);
        CHILD_CHECK(Find(calls, "Telemetry.game_stopped") < 0, 33);
        // The systems started, so they stop: their types go with them.
        CHILD_CHECK(Find(calls, "Animation.Shutdown") >= 0 && RegisteredEngineTypes() == 0, 34);
        CHILD_CHECK(Find(calls, "StartupRegistry.Stop") >= 0, 35);
        PlatformWindowHeadless::WindowRecord record;
        CHILD_CHECK(game->window && !PlatformWindow::Headless()->GetWindowRecord(game->window, &record), 36);
        // Without sound effects the state group is off; a script heap of 0 starts no scripts.
        CHILD_CHECK(Find(calls, "Audio.SetState TEMP_SFX=TEMP_SFX_Off") >= 0, 37);
        CHILD_CHECK(!game->scriptsStarted && Find(calls, "Network.Start") >= 0, 38);
        CHILD_CHECK(game->jitterStamped, 40);
        delete game;
    }
    EngineCore::Shutdown();
}

void RunScenario(void (*body)(), f3dGraphicsDeviceLayer* layer)
{
    g_layer = layer;
    CommandLine::SetInteractive(false);
    RunScenarioProgram(body, "BaseGameSystemsTest", 128u << 20);
}

class BaseGameSystems : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    // A system error ends the child before it can remove its folder.
    void TearDown() override { RemoveScenarioFolders(); }
};
}  // namespace

TEST_F(BaseGameSystems, StartAndStopKeepTheirOrderAndTheCommandsAnswerThroughAWorkingShell)
{
    EXPECT_EXIT(RunScenario(&RunShellGame, new f3dGraphicsDeviceLayer()), ::testing::ExitedWithCode(0), "");
}

TEST_F(BaseGameSystems, AFailedDeviceRunsNoFrameAndStillStopsTheSystems)
{
    auto* layer = new f3dGraphicsDeviceLayer();
    layer->failDeviceCreation = true;
    EXPECT_EXIT(RunScenario(&RunFailingDevice, layer), ::testing::ExitedWithCode(0), "");
    delete layer;
}

TEST_F(BaseGameSystems, NoCapableAdapterEndsInSystemErrorOne)
{
    auto* layer = new f3dGraphicsDeviceLayer();
    layer->adapters = f3dGraphicsDeviceLayer::DefaultAdapters();
    layer->adapters[0].featureLevel = 0xA100;
    EXPECT_EXIT(RunScenario(&RunFailingDevice, layer), ::testing::ExitedWithCode(1), "");
    delete layer;
}
