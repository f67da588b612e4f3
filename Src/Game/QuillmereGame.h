// The game's application class until its content exists: a BaseGame whose main script is a
// built-in "Game.GameScript" (PrepareToShutdown yields once), whose world frame work is a small
// task graph checked every frame, and which keeps the program's self-checks: wrong frame
// results, tasks on the wrong thread, worker counts that ignore the options, script entry points
// or quit states that were missed.
#pragma once

#include "GameApplication.h"
#include "application/BaseGame.h"

#include <atomic>
#include <string>
#include <cstdint>

class QuillmereGame final : public BaseGame, public GameNotificationTarget
{
public:
    // Headless or non-interactive runs quit after this much counted run time.
    static constexpr float kHeadlessQuitAfter = 0.25f;

    explicit QuillmereGame(const fArray<fStringA>& arguments);
    ~QuillmereGame() override;

    void* GetGameServices() override { return nullptr; }
    void InitialiseSystems() override;
    MainScriptHost* CreateScriptHost(const fStringA& moduleName) override;
    // Runs on the render thread after the start-up content: notes the language it chose.
    void PostStartHook() override;
    void RunWorldFrame(FrameGates& gates) override;

    // Checks that need the finished run; adds to the fault count.
    void CheckRun();
    uint32_t Faults() const { return m_faults.load(); }

    void OnNotify1(uint64_t, uint64_t) override {}
    void OnNotify2(uint64_t, uint64_t) override {}
    void OnNotify3(uint64_t, uint64_t) override {}
    void OnNotify4(uint64_t, uint64_t) override {}
    void OnNotify5(uint64_t, uint64_t) override {}
    void OnNotify6(uint64_t, uint64_t) override {}
    void OnNotify7(uint64_t, uint64_t) override {}

    struct ScriptCalls
    {
        uint32_t init = 0;
        uint32_t advance = 0;
        uint32_t prepareToShutdown = 0;
        uint32_t shutdown = 0;
    };

private:
    void Fault(const char* what);

    std::atomic<uint32_t> m_faults{0};
    uint32_t m_worldFrames = 0;
    ScriptCalls m_script;
    std::string m_languageName;
};
