// An application behind a scripting-interface set that answers every question with nothing: tests
// and benchmarks override only what their classes read.
#pragma once

#include "kestro/src/core/debug/ShellServices.h"
#include "script/host/binding/ScriptContext.h"

class ScriptApplicationStub : public ScriptAPIOwner, public ScriptApplicationView
{
public:
    // ScriptAPIOwner
    void AddContentListener(ScriptAPIs*) override {}
    void RemoveContentListener(ScriptAPIs*) override {}
    ResourceSet* GetResourceSet() override { return nullptr; }
    const Kestro::Shell::ShellServices& ConsoleServices() override { return services; }
    const char* Name() override { return "Demo"; }
    ScriptApplicationView* GetApplicationView() override { return this; }
    // ScriptApplicationView
    void RequestQuit(bool, const char*) override {}
    uint32_t CommandLineArgumentCount() override { return 0; }
    const char* CommandLineArgument(uint32_t) override { return nullptr; }
    bool IsBuildMachine() override { return false; }
    const char* VersionString() override { return ""; }
    float SmoothedFrameTime() override { return 0.0f; }
    const char* GameName() override { return "Demo"; }
    bool IsMultiplayerSupported() override { return false; }
    PLMListenerRegistry* GetPLMListenerRegistry() override { return nullptr; }
    WorldManager* GetWorldManager() override { return nullptr; }
    WorldProvider* GetWorldDescriptionProvider() override { return nullptr; }

    Kestro::Shell::ShellServices services;
};

#include "data/database/NamedDatabaseManager.h"
#include "kestro/src/core/resource/ResourceContext.h"

// The stub with a registry of named databases, and the application the registry itself needs:
// no console, no content; the resources of `context` when a test sets one.
class DatabaseScriptApplication final : public ScriptApplicationStub, public DatabaseApplication
{
public:
    using ScriptApplicationStub::AddContentListener;
    using ScriptApplicationStub::RemoveContentListener;
    ResourceSet* GetResourceSet() override { return context; }
    NamedDatabaseManager* GetNamedDatabases() override { return registry; }
    Kestro::Shell::ShellServices GetShellServices() override { return {}; }
    ResourceProvider* GetResourceContext() override { return context; }
    void AddContentListener(Resource::ContentListener*) override {}
    void RemoveContentListener(Resource::ContentListener*) override {}

    NamedDatabaseManager* registry = nullptr;
    ResourceContext* context = nullptr;
};
