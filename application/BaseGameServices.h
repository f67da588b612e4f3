// Services of the application that no shell system of ours makes yet, in the order the
// application builds them (the ones start-up already makes are BaseGame's own members). System
// initialisation and the start-up content fill them, the stop steps release them; a null member
// is a system that did not start, and every user tests for null.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class ContentManager;
class DatabaseCommandsInterface;
class TouchRouter;
class InputSystem;
class InterfaceListener;
class NamedDatabaseCommands;
class fNetManager;
class PhysicsArena;
class PhysicsSurfaces;
class RenderManager;
class ScriptAPIs;
class StartupRegistry;
class StartupRegistryInterface;
class TreeViewFactory;
class UserInterface;
class GraphicsBackBuffer;
class GraphicsDevice;
class GraphicsEffectPool;
class fConfigManager;
class fMovie;

struct BaseGameServices
{
    InputSystem* inputSystem = nullptr;
    // The shell's input manager: distributes touches to the interface's and scripts' handlers.
    TouchRouter* touchRouter = nullptr;
    RenderManager* renderManager = nullptr;
    ContentManager* contentManager = nullptr;
    PhysicsSurfaces* physicsSurfaces = nullptr;
    UserInterface* userInterface = nullptr;
    InterfaceListener* interfaceListener = nullptr;
    PhysicsArena* physicsArena = nullptr;
    StartupRegistry* startupRegistry = nullptr;
    // The start-up registry's second interface; null when it has none.
    StartupRegistryInterface* startupRegistryInterface = nullptr;
    ScriptAPIs* scriptAPIs = nullptr;
    // Present only when networking is on.
    fNetManager* networkManager = nullptr;
    NamedDatabaseCommands* databaseCommands = nullptr;
    // The named-database commands' second interface; null when there are none.
    DatabaseCommandsInterface* databaseCommandsInterface = nullptr;
    TreeViewFactory* treeViewFactory = nullptr;
    // The audio layer's global object.
    void* audioSystem = nullptr;
    // Read by operation 47; nothing in the engine sets it.
    void* auxiliaryObject = nullptr;
};

// What the renderer starts from; the application may adjust it before the start.
struct RenderStartRecord
{
    GraphicsDevice* device = nullptr;
    GraphicsEffectPool* effectPool = nullptr;
    GraphicsBackBuffer* backBuffer = nullptr;
    void* uiRenderTarget = nullptr;  // the user interface's; none yet
    uint32_t reserved = 0;
    void* object = nullptr;
    fStringA effectsArchive;
    fMovie* movieManager = nullptr;
    fConfigManager* configManager = nullptr;
    uint8_t renderFlag = 0;
};
