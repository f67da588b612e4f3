// Scenario programs for the start-path tests: a run-loop application whose Run is one test body,
// and a check that ends the child process with its own exit code, so the parent names the step.
#pragma once

#include "kestro/src/core/startup/RunLoop.h"

#include <cstdio>
#include <new>
#include <unistd.h>

#define CHILD_CHECK(cond, code)                                                          \
    do                                                                                   \
    {                                                                                    \
        if (!(cond))                                                                     \
        {                                                                                \
            fprintf(stderr, "check failed: %s\n", #cond);                                \
            _exit(code);                                                                 \
        }                                                                                \
    } while (0)

class ScenarioApplication final : public Application
{
public:
    using Body = void (*)();
    explicit ScenarioApplication(Body body) : m_body(body) {}
    void OnCreate() override {}
    void OnDestroy() override {}
    void OnThreadStart(Thread*) override {}
    void OnThreadInit() override {}
    int32_t OnThreadExit() override { return 0; }
    void Run() override { m_body(); }
    void Notify1(uint64_t, uint64_t) override {}
    void Notify2(uint64_t, uint64_t) override {}
    void Notify3(uint64_t, uint64_t) override {}
    void Notify4(uint64_t, uint64_t) override {}
    void Notify5(uint64_t, uint64_t) override {}
    void Notify6(uint64_t, uint64_t) override {}
    void Notify7(uint64_t, uint64_t) override {}

private:
    Body m_body;
};

class ScenarioFactory final : public ApplicationFactory
{
public:
    explicit ScenarioFactory(ScenarioApplication::Body body) : m_body(body) {}
    void OnStart() override {}
    uint64_t GetApplicationSize() override { return sizeof(ScenarioApplication); }
    uint64_t GetApplicationAlignment() override { return alignof(ScenarioApplication); }
    Application* ConstructApplication(void* storage, uint64_t) override { return new (storage) ScenarioApplication(m_body); }
    void DestroyApplication(Application* application) override { application->~Application(); }
    Application* NewApplication() override { return nullptr; }
    void DeleteApplication(Application*) override {}
    void GetExitCode(int32_t*) override {}

private:
    ScenarioApplication::Body m_body;
};
