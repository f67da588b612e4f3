// The interface's managers of every world, "ModelUITexture" and "UIEntityName": the engine core
// links no interface code, so the application hands the worlds a factory that makes them. Without
// a factory (or for a name it leaves out) the world carries a stand-in under the engine's name and
// id. The factory is process-wide; it is set before worlds are made and cleared after they go.
#pragma once

#include <cstdint>

class ComponentManagerBase;
class World;

struct WorldInterfaceManagers
{
    ComponentManagerBase* textures = nullptr;  // "ModelUITexture"
    ComponentManagerBase* names = nullptr;     // "UIEntityName"
    // The world task "UserInterface::ModelUITextureComponentManager::ProcessLoads"; none: the task
    // does nothing.
    void (*processLoads)(void* manager) = nullptr;
    void* processLoadsManager = nullptr;
};

class WorldInterfaceManagerFactory
{
public:
    virtual ~WorldInterfaceManagerFactory() = default;
    // The world owns what it is given (its manager set frees the managers).
    virtual WorldInterfaceManagers Create(World& world) = 0;
};

// Returns the factory it replaces; null clears it.
WorldInterfaceManagerFactory* SetWorldInterfaceManagerFactory(WorldInterfaceManagerFactory* factory);
WorldInterfaceManagerFactory* GetWorldInterfaceManagerFactory();
