// The game's application and its factory: the application forwards its seven notifications to
// the game object attached for the duration of the game's run loop.
#pragma once

#include "kestro/src/core/startup/Application.h"

// The seven operations of the game object that the notifications reach, in order.
class GameNotificationTarget
{
public:
    virtual ~GameNotificationTarget() = default;
    virtual void OnNotify1(uint64_t a, uint64_t b) = 0;
    virtual void OnNotify2(uint64_t a, uint64_t b) = 0;
    virtual void OnNotify3(uint64_t a, uint64_t b) = 0;
    virtual void OnNotify4(uint64_t a, uint64_t b) = 0;
    virtual void OnNotify5(uint64_t a, uint64_t b) = 0;
    virtual void OnNotify6(uint64_t a, uint64_t b) = 0;
    virtual void OnNotify7(uint64_t a, uint64_t b) = 0;
};

class GameApplicationFactory;

class GameApplication final : public Application
{
public:
    explicit GameApplication(GameApplicationFactory* factory) : m_factory(factory) {}
    void OnCreate() override {}
    void OnDestroy() override {}
    void OnThreadStart(Thread*) override {}
    void OnThreadInit() override {}
    int32_t OnThreadExit() override { return 0; }
    void Run() override;
    void Notify1(uint64_t a, uint64_t b) override { if (m_game) m_game->OnNotify1(a, b); }
    void Notify2(uint64_t a, uint64_t b) override { if (m_game) m_game->OnNotify2(a, b); }
    void Notify3(uint64_t a, uint64_t b) override { if (m_game) m_game->OnNotify3(a, b); }
    void Notify4(uint64_t a, uint64_t b) override { if (m_game) m_game->OnNotify4(a, b); }
    void Notify5(uint64_t a, uint64_t b) override { if (m_game) m_game->OnNotify5(a, b); }
    void Notify6(uint64_t a, uint64_t b) override { if (m_game) m_game->OnNotify6(a, b); }
    void Notify7(uint64_t a, uint64_t b) override { if (m_game) m_game->OnNotify7(a, b); }

private:
    GameApplicationFactory* m_factory;
    GameNotificationTarget* m_game = nullptr;
};

class GameApplicationFactory final : public ApplicationFactory
{
public:
    void OnStart() override {}
    uint64_t GetApplicationSize() override { return sizeof(GameApplication); }
    uint64_t GetApplicationAlignment() override { return alignof(GameApplication); }
    Application* ConstructApplication(void* storage, uint64_t size) override;
    void DestroyApplication(Application* application) override { application->~Application(); }
    Application* NewApplication() override;
    void DeleteApplication(Application* application) override;
    // 0 unless the game's start-up or its self-checks failed; the application sets it before it
    // is destroyed, so a test of the program can fail.
    void GetExitCode(int32_t* code) override { *code = m_exitCode; }
    void SetExitCode(int32_t code) { m_exitCode = code; }

private:
    int32_t m_exitCode = 0;
};
