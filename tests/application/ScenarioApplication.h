// Scenario programs for the start-path tests: a run-loop application whose Run is one test body,
// and a check that ends the child process with its own exit code, so the parent names the step.
#pragma once

#include "application/EngineStartDesc.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/PlatformWindowHeadless.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <glob.h>
#include <new>
#include <string>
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

inline int RemoveScenarioEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

// The child's whole program: headless windows, a start description with the given heap and
// name, user folders and the current folder in a fresh temporary folder named after the parent
// test process, then the run loop with `body`; exits 0 when the run loop did. The folder is
// removed once the run loop has returned; a body that ends the process itself leaves it to
// RemoveScenarioFolders in the parent.
inline void RunScenarioProgram(ScenarioApplication::Body body, const char* applicationName, uint64_t heapSize)
{
    PlatformWindow::Set(PlatformWindow::Headless());
    EngineStartDesc& desc = fEngineStartDesc();
    desc.mainHeapSize = heapSize;
    desc.applicationName = applicationName;
    char root[64];
    snprintf(root, sizeof(root), "/tmp/kestro-scenario-%d-XXXXXX", static_cast<int>(getppid()));
    CHILD_CHECK(mkdtemp(root) != nullptr, 90);
    for (const char* name : {"KESTRO_LOCALAPPDATA_DIR", "KESTRO_ROAMINGAPPDATA_DIR", "KESTRO_SAVEDGAMES_DIR",
                             "KESTRO_DOCUMENTS_DIR", "KESTRO_PROGRAMDATA_DIR"})
        setenv(name, root, 1);
    CHILD_CHECK(chdir(root) == 0, 91);
    ScenarioFactory factory(body);
    const int result = RunLoop(factory);
    CHILD_CHECK(chdir("/") == 0, 93);
    nftw(root, &RemoveScenarioEntry, 16, FTW_DEPTH | FTW_PHYS);
    CHILD_CHECK(result == 0, 92);
    _exit(0);
}

// In the parent: removes the folders its scenario children left behind.
inline void RemoveScenarioFolders()
{
    const std::string pattern = "/tmp/kestro-scenario-" + std::to_string(getpid()) + "-*";
    glob_t found{};
    if (glob(pattern.c_str(), GLOB_ONLYDIR, nullptr, &found) == 0)
        for (size_t i = 0; i < found.gl_pathc; ++i)
            nftw(found.gl_pathv[i], &RemoveScenarioEntry, 16, FTW_DEPTH | FTW_PHYS);
    globfree(&found);
}
