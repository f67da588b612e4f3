// The game's entry object and its factory: the run loop makes the entry on the first thread and
// runs GameMain on the game thread "RunLoop": the start description, the engine core, the
// application with its save manager, BaseGame's run loop, and everything in reverse.
#pragma once

#include "kestro/src/core/startup/Application.h"

#include <cstdint>

class GameApplication;
struct EngineStartDesc;

class GameEntryFactory;

class GameEntry final : public Application
{
public:
    explicit GameEntry(GameEntryFactory* factory) : m_factory(factory) {}
    void OnCreate() override {}
    void OnDestroy() override {}
    void OnThreadStart(Thread*) override {}
    void OnThreadInit() override {}
    int32_t OnThreadExit() override { return 0; }
    // GameMain.
    void Run() override;
    // Forwarded to the running application; nothing happens without one. The first thread may
    // call these: the pointer is set before the run and cleared after it.
    void Notify1(uint64_t a, uint64_t b) override { Forward(1, a, b); }
    void Notify2(uint64_t a, uint64_t b) override { Forward(2, a, b); }
    void Notify3(uint64_t a, uint64_t b) override { Forward(3, a, b); }
    void Notify4(uint64_t a, uint64_t b) override { Forward(4, a, b); }
    void Notify5(uint64_t a, uint64_t b) override { Forward(5, a, b); }
    void Notify6(uint64_t a, uint64_t b) override { Forward(6, a, b); }
    void Notify7(uint64_t a, uint64_t b) override { Forward(7, a, b); }

private:
    void Forward(uint32_t which, uint64_t a, uint64_t b);

    GameEntryFactory* m_factory;
    GameApplication* m_game = nullptr;
};

class GameEntryFactory final : public ApplicationFactory
{
public:
    void OnStart() override {}
    uint64_t GetApplicationSize() override { return sizeof(GameEntry); }
    uint64_t GetApplicationAlignment() override { return alignof(GameEntry); }
    // A smaller size or a misaligned address is a programming error and traps.
    Application* ConstructApplication(void* storage, uint64_t size) override;
    void DestroyApplication(Application* application) override { application->~Application(); }
    Application* NewApplication() override;
    void DeleteApplication(Application* application) override;
    // 0 unless the game's start-up or its self-checks failed, so that a test of the program fails.
    void GetExitCode(int32_t* code) override { *code = m_exitCode; }
    void SetExitCode(int32_t code) { m_exitCode = code; }

private:
    int32_t m_exitCode = 0;
};

namespace GameStart
{
// The start description with the game's values over the defaults.
EngineStartDesc Description();
// DPI awareness (nothing on this platform), the description and the mount configuration
// published, the engine core started, the system error texts registered.
void Start();
} // namespace GameStart
