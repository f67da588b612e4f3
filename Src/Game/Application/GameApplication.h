// The game's application object: BaseGame with the game's cursor manager, resource types and save
// manager at start-up, its interface options at start-up content, its engine-wide script set, its
// window icon, its worlds (every one a GameWorld) and the save manager's step after each frame's
// world work. Everything else is BaseGame's. A run that makes no park fails: missing or damaged
// start-up content, a missing main script and a world that cannot load each log one line, run the
// quit sequence and count as a fault (exit code 1). A quit asked for by a signal is a clean quit.
#pragma once

#include "Src/Game/World/GameCallLog.h"
#include "application/BaseGame.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace Kestro::Lua
{
struct lua_State;
}
namespace movies
{
class UIRenderTargetDevice;
}
namespace Kestro::UserInterface
{
class CursorManager;
class UISoundTarget;
class UISoftKeyboardDevice;
class UserInterface;
}

class InterfaceOptionsBinding;
class PlayerManagerPlayers;
class ParkInputScript;
class ParkFrameCost;
class ParkFrameTrace;
class ParkMovieRun;
class ParkPictureRun;
class ScenarioSelfChecks;
class PlayerDataSaveHandler;
class SaveManager;
class GameWorld;
class WorldManager;
class GameApplication : public BaseGame
{
public:
    // Non-interactive runs quit after this much counted run time.
    static constexpr float kNonInteractiveQuitAfter = 0.25f;
    // QLM_PARK_HOURS=N runs N park hours at this fixed frame rate, unpaced, then quits;
    // QLM_PARK_HOURS_RATE=R (1 to 240) steps them at R frames a second instead.
    static constexpr float kParkHoursFrameRate = 60.0f;
    // QLM_MOVIE_FRAMES=N steps the park beneath the movie at this fixed frame rate: the park then
    // covers the same park time in N frames however busy the machine is (about what an idle one
    // covers unpaced), so what the run measures does not depend on the load beside it.
    static constexpr float kMovieRunFrameRate = 1000.0f;
    // A requested world that is neither loaded nor failed after this long fails the run: a
    // backstop behind the world loader's own failure outcome, measured in time, not frames. A
    // sanitizer build on a busy machine loads the park in well over 30 s, so it is generous.
    static constexpr double kWorldRequestTimeLimitSeconds = 90.0;

    // The main script's world request, stepped once per frame on the game thread.
    // The run's park as the world manager shows it: the main script loads and activates it
    // through api.world; the run follows.
    enum class WorldRequest : uint8_t
    {
        kNone,        // no world asked for
        kLoading,     // the world manager loads it or makes it the active world
        kActive,      // the active world
        kFailed,      // it could not be loaded or made active
    };

    explicit GameApplication(const fArray<fStringA>& arguments);
    ~GameApplication() override;

    void* GetGameServices() override { return nullptr; }
    Kestro::UserInterface::CursorManager* GetCursorManager() const { return m_cursorManager; }
    SaveManager* GetSaveManager() const { return m_saveManager; }
    InterfaceOptionsBinding* GetInterfaceOptionsBinding() const { return m_interfaceOptions; }
    // Hands the binding (null: none) to the attached engine-wide set's interface options object.
    void PublishInterfaceOptions(InterfaceOptionsBinding* binding);
    // The shared objects the interface movies read, kept here in the interface kit's place.

    // The save manager and its player data handler: made before the run, gone after it.
    void CreateSaveManager();
    void DestroySaveManager();

    void InitialiseSystems() override;
    void LoadStartupContent() override;
    void ShutdownSystems() override;
    void UnloadContent() override;
    ScriptAPIs* CreateScriptAPIs() override;
    fNetRemoteFileServer* CreateRemoteFileServer() override;
    // Gives the main script its world requests (the global table `gameworlds`) before it starts.
    MainScriptHost* CreateScriptHost(const fStringA& moduleName) override;
    // Starts the requested world's load and activates it once loaded, then the base step.
    void UpdateGameSpeed(float step, int64_t* stepNs) override;
    // Frames the requested world runs as the active world before the run time starts to count.
    static constexpr uint32_t kRequestedWorldFrames = 100;
    // Frames do not count toward run time while the requested world is on its way, nor during its
    // first kRequestedWorldFrames active frames.
    bool CountsTowardRunTime() override;
    // A run of park hours steps its frames at kParkHoursFrameRate; others take the frame's time.
    float GetFixedFrameRate() override;
    bool PacesHeadlessFrames() override;
    void RunWorldFrame(FrameGates& gates) override;
    World* CreateWorld(const fStringA& name) override;
    void AdjustMainWindowDesc(fWindowDesc& desc) override;
    // Runs on the render thread after the start-up content: notes the language it chose.
    void PostStartHook() override;
    // Render thread: the park's picture reads the window target back when it is due.
    void OnSceneFrameDrawn(GraphicsDevice& device) override;
    // The interface system object: made with the start-up content, started before the main
    // script starts (its script types, string tokens and wrappers serve the interface scripts),
    // its frame at the start of every frame, its movies closed by the quit, and it goes with the
    // content.
    void CreateUserInterface() override;
    void AttachUserInterfaceRenderer() override;
    void StartUserInterface() override;
    void UpdateUserInterface(float step) override;
    void BeginUserInterfaceRender() override;
    void EndUserInterfaceRender() override;
    void CloseUserInterfaceMovies() override;
    void UnloadUserInterface() override;
    Kestro::UserInterface::UserInterface* GetInterface() const { return m_userInterface; }

    // The stand-ins' calls of every world (written to the "Game" channel at debug level).
    GameCallLog& WorldCalls() { return m_worldCalls; }

    // The host's notifications, which the game entry forwards while the application runs: the
    // game takes none of them yet.
    void HostNotify(uint32_t, uint64_t, uint64_t) {}

    WorldRequest GetWorldRequest() const { return m_worldRequest; }

    // Logs what the finished run did (workers, frames, quit states, language, save titles), for
    // the tests that read the program's log; a run that made no park without being asked to
    // quit counts as a fault.
    void FinishRun();
    uint32_t Faults() const { return m_faults.load(); }

private:
    void Fault(const char* what);
    // A fault that ends the run: logged, counted, and the quit sequence requested.
    void FailRun(const char* what);
    // Shipped content was refused (its reader's line names the file and why): the run ends with
    // a failure and says nothing more, so that line stays the run's last warning or error.
    void EndRunForRefusedContent();
    // Each start-up archive of the start description is present and loaded; else one line each.
    void CheckStartupContent();
    // Fails the run when the render start-up found its content missing or damaged.
    void CheckRenderContent();
    void StepWorldRequest(WorldManager& worlds);
    // Logs whether the park has its money and clock, its cash and its time of day.
    void LogParkState(GameWorld& world);
    // The start-up content's archives as the engine names them, comma-separated.
    fStringA StartupArchiveNames();
    // Once per simulated hour of the active park: time and date, cash, rating, open state, lamps.
    // A change of the park's time scale (a pause, a resume, a new speed) as a line.
    void LogParkTimeScale();
    void LogParkHour(GameWorld& world);
    // The park line (time and date, cash, rating, open state, lamps) and every area's line.
    void LogParkLine(GameWorld& world);
    // What the world's audio sink received, once, as the run ends.
    void LogAudioLine(GameWorld& world);
    // The park's money, clock and bounds as its world script's "Activate" (run just before) left
    // them.
    void OnWorldActivating(World* world) override;
    void LogParkActivation(GameWorld& world);
    // "Park <name><label> x y z half x y z, N boundary entities" of the park's bounds service.
    void LogParkBounds(GameWorld& world, const char* label);
    // The scripts' own log lines: those the main script added to its `report` list since the last
    // call, each written as it stands.
    void DrainMainScriptReport();
    // Pushes the main script instance's field (read raw) onto the main Lua state and returns the
    // state, with the stack's top before the push in top for the caller to restore; null, with
    // nothing pushed, without a main script table.
    Kestro::Lua::lua_State* PushMainScriptField(const char* name, int& top);
    // A scenario's main script that names a user save in its `saveAtQuit` field has the park saved
    // there as the run quits, in the frame of the park's last line, so the save holds what that
    // line shows.
    void SaveParkAtQuit(GameWorld& world);
    // The park's autosave, when its script set one, written as the run quits in the same frame.
    void AutosaveParkAtQuit();
    // The long movie run's frame (QLM_MOVIE_FRAMES); it quits the run once done.
    void StepMovieRun(GameWorld& park);
    // The park's picture (QLM_PICTURE): taken once the park's terrain has settled; it quits the
    // run once written.
    void StepPictureRun(GameWorld& park);
    // Whether every terrain of the park has settled its level of detail.
    static bool ParkTerrainSettled(GameWorld& park);
    // A run that ends itself (movie, picture) has done its work or failed: the first quits the run,
    // the second ends it as a fault; either marks it ended.
    void EndSelfEndingRun(bool done, bool failed, bool& ended, const char* failure);

    SaveManager* m_saveManager = nullptr;
    PlayerManagerPlayers* m_savePlayers = nullptr;
    InterfaceOptionsBinding* m_interfaceOptions = nullptr;
    Kestro::UserInterface::CursorManager* m_cursorManager = nullptr;
    GameCallLog m_worldCalls;
    std::atomic<uint32_t> m_faults{0};
    uint32_t m_worldFrames = 0;
    fStringA m_languageName;
    // The first world the main script asked for. Only the frame fiber touches it.
    fStringA m_requestedWorld;
    WorldRequest m_worldRequest = WorldRequest::kNone;
    uint64_t m_worldRequestStart = 0;  // system counter when its load was first seen
    uint32_t m_requestedWorldActiveFrames = 0;
    uint8_t m_parkHourLogged = 0xFF;
    // Set when the requested world activates: each activation logs the park's state and line at
    // its first active frame (a park loaded again in the run logs them again).
    bool m_parkActivated = false;
    bool m_parkQuitLogged = false;
    // QLM_PARK_HOURS: the park hours the run lasts (0: no such run) and those passed so far.
    uint32_t m_parkHours = 0;
    float m_parkHoursFrameRate = kParkHoursFrameRate;
    uint32_t m_parkHoursPassed = 0;
    int64_t m_mainReportLogged = 0;
    // Only while a scenario's content asks for the program's self-checks.
    ScenarioSelfChecks* m_selfChecks = nullptr;
    // Only while QLM_MOVIE_FRAMES asks for a movie run.
    ParkMovieRun* m_movieRun = nullptr;
    // Only while KESTRO_INPUT_SCRIPT names a script of timed input.
    ParkInputScript* m_inputScript = nullptr;
    // The park's time scale ("World" pause level) last logged: each change is logged.
    float m_parkTimeScale = 1.0f;
    bool m_inputScriptFailed = false;
    bool m_movieRunEnded = false;
    // Only while QLM_PICTURE asks for the park's picture; the render thread reads it.
    ParkPictureRun* m_pictureRun = nullptr;
    ParkFrameCost* m_frameCost = nullptr;
    ParkFrameTrace* m_frameTrace = nullptr;
    // The interface system object, from the run's start until the content goes, and where its
    // movies' sound events go.
    Kestro::UserInterface::UserInterface* m_userInterface = nullptr;
    Kestro::UserInterface::UISoundTarget* m_interfaceSounds = nullptr;
    // The device layer's on-screen keyboard for the movies; it goes after the interface.
    Kestro::UserInterface::UISoftKeyboardDevice* m_interfaceSoftKeyboard = nullptr;
    // The textures the movies drawn on models render into; they go after the interface.
    movies::UIRenderTargetDevice* m_interfaceTargets = nullptr;
    bool m_pictureRunEnded = false;
    // Start-up content or the main script is missing: the run quits at its first frame.
    bool m_startupFailed = false;
    bool m_quitSignalSeen = false;
    // Save types whose title the content gave, read once at the first frame.
    bool m_saveTitlesRead = false;
    uint32_t m_saveTitles = 0;
};
