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
