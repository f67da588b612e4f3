// What the scripting-interface sets need of their owner (the application, or a world's owner) and
// of their context (a world): narrow views, so the sets build and test before those exist.
#pragma once

#include <cstdint>

class ResourceContext;
// The set scripts resolve resource names in: a world's or the application's resource context.
using ResourceSet = ResourceContext;
class ScriptAPIs;

namespace Kestro::Shell
{
struct ShellServices;
}

class fConfigManager;
class PauseManager;
class WorldManager;
class WorldProvider;
class NamedDatabaseManager;
class PlayerManager;
class ScriptInterfaceView;
class SaveSystem;
namespace Resource
{
class ContentFolderManager;
}

// Process life-cycle events of the application. Delivered on any thread; a listener that needs
// time on Suspend raises the deferral counter atomically and lowers it when done.
class PLMEventListener
{
public:
    virtual void OnUnused0() {}
    virtual void OnSuspend(int32_t* deferral) = 0;
    virtual void OnResume() = 0;
    virtual void OnUnused3() {}
    virtual void OnConstrained() = 0;
    virtual void OnUnconstrained() = 0;
    virtual void OnActivated() = 0;
    virtual void OnDeactivated() = 0;
    virtual void OnVisible() = 0;
    virtual void OnInvisible() = 0;

protected:
    ~PLMEventListener() = default;
};

class PLMListenerRegistry
{
public:
    virtual void AddListener(PLMEventListener* listener) = 0;
    virtual void RemoveListener(PLMEventListener* listener) = 0;

protected:
    ~PLMListenerRegistry() = default;
};

// What the game and world script classes need of the application: its quit request, command line,
// build-machine flag, version, frame time, name, life-cycle listeners, world manager and world
// descriptions. Game thread only, except the listener registry.
class ScriptApplicationView
{
public:
    // restart is passed on unused; message may be null.
    virtual void RequestQuit(bool restart, const char* message) = 0;
    virtual uint32_t CommandLineArgumentCount() = 0;
    virtual const char* CommandLineArgument(uint32_t index) = 0;
    virtual bool IsBuildMachine() = 0;
    virtual const char* VersionString() = 0;
    virtual float SmoothedFrameTime() = 0;
    virtual const char* GameName() = 0;
    virtual bool IsMultiplayerSupported() = 0;
    virtual PLMListenerRegistry* GetPLMListenerRegistry() = 0;
    // Null while there is none.
    virtual WorldManager* GetWorldManager() = 0;
    virtual WorldProvider* GetWorldDescriptionProvider() = 0;
    // The registry of named databases; null where the application keeps none.
    virtual NamedDatabaseManager* GetNamedDatabases() { return nullptr; }
    // The content manager (packs, languages); null where the application keeps none.
    virtual Resource::ContentFolderManager* GetContentManager() { return nullptr; }
    // Asks the application to go on loading its main content over the next frames.
    virtual void RequestContentLoad() {}
    // The players and their profiles; null where the application keeps none.
    virtual PlayerManager* GetPlayerManager() { return nullptr; }
    // The input layer, the string verifier and the window as the input and interface classes use
    // them; null where the application has no interface.
    virtual ScriptInterfaceView* GetInterfaceView() { return nullptr; }
    // The save system; null where the application keeps none.
    virtual SaveSystem* GetSaveSystem() { return nullptr; }
    // The time class's pause requests and scale queries; null where the application has none.
    virtual PauseManager* GetPauseManager() { return nullptr; }
    // The engine's language and region indices that order written dates (19 and 43: unknown).
    virtual uint32_t DateLanguage() { return 19; }
    virtual uint32_t DateRegion() { return 43; }

protected:
    ~ScriptApplicationView() = default;
};

class ScriptAPIOwner
{
public:
    // The owner's content manager's listener list.
    virtual void AddContentListener(ScriptAPIs* listener) = 0;
    virtual void RemoveContentListener(ScriptAPIs* listener) = 0;
    virtual ResourceSet* GetResourceSet() = 0;
    // The console services (inert in the program); members may be null.
    virtual const Kestro::Shell::ShellServices& ConsoleServices() = 0;
    // The application's name.
    virtual const char* Name() = 0;
    // The application's configuration presets; null where the owner keeps none.
    virtual fConfigManager* GetConfigManager() { return nullptr; }
    // The application behind the owner; null where the owner is none.
    virtual ScriptApplicationView* GetApplicationView() { return nullptr; }

protected:
    ~ScriptAPIOwner() = default;
};

// A world's resource service, found by its type id.
class ScriptResourceService
{
public:
    static constexpr uint32_t kTypeId = 0x52534553; // "RSES"
    virtual ResourceSet* GetResourceSet() = 0;

protected:
    ~ScriptResourceService() = default;
};

class ScriptContext
{
public:
    // The world's service of that type id, or null.
    virtual void* FindService(uint32_t typeId) = 0;

protected:
    ~ScriptContext() = default;
};
