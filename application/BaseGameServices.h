// The services the application owns, in the order it builds them. System initialisation and the
// start-up content fill them, the stop steps release them; a null member is a system that did
// not start, and every user tests for null.
#pragma once

class AssetPackageManager;
class ContentLoader;
class ContentManager;
class DatabaseCommandsInterface;
class InputManager;
class InputSystem;
class InterfaceListener;
class MovieManager;
class NamedDatabaseCommands;
class NetworkManager;
class PhysicsArena;
class PhysicsSurfaces;
class PlayerManager;
class RenderManager;
class ResourceContext;
class ScriptAPIs;
class StartupRegistry;
class StartupRegistryInterface;
class TreeViewFactory;
class UserInterface;

namespace Resource
{
class ArchiveSource;
class ContentFolderManager;
class OverlayStack;
} // namespace Resource

namespace Kestro::Shell
{
class ConsoleOutput;
class DebugScreenService;
class ShellService;
} // namespace Kestro::Shell

struct BaseGameServices
{
    InputSystem* inputSystem = nullptr;
    InputManager* inputManager = nullptr;
    RenderManager* renderManager = nullptr;
    MovieManager* movieManager = nullptr;
    // The content manager holder: the archive source with its overlay manager.
    Resource::ArchiveSource* contentManagerHolder = nullptr;
    ResourceContext* resourceContext = nullptr;
    Resource::OverlayStack* overlayStack = nullptr;
    // The content stream front: the content folder manager (operation 69 makes it).
    Resource::ContentFolderManager* contentStreamFront = nullptr;
    ContentLoader* contentLoader = nullptr;
    AssetPackageManager* assetPackageManager = nullptr;
    ContentManager* contentManager = nullptr;
    PhysicsSurfaces* physicsSurfaces = nullptr;
    Kestro::Shell::DebugScreenService* debugScreens = nullptr;
    Kestro::Shell::ConsoleOutput* consoleOutput = nullptr;
    Kestro::Shell::ShellService* shell = nullptr;
    UserInterface* userInterface = nullptr;
    InterfaceListener* interfaceListener = nullptr;
    PhysicsArena* physicsArena = nullptr;
    PlayerManager* playerManager = nullptr;
    StartupRegistry* startupRegistry = nullptr;
    // The start-up registry's second interface; null when it has none.
    StartupRegistryInterface* startupRegistryInterface = nullptr;
    ScriptAPIs* scriptAPIs = nullptr;
    // Present only when networking is on.
    NetworkManager* networkManager = nullptr;
    NamedDatabaseCommands* databaseCommands = nullptr;
    // The named-database commands' second interface; null when there are none.
    DatabaseCommandsInterface* databaseCommandsInterface = nullptr;
    TreeViewFactory* treeViewFactory = nullptr;
    // The audio layer's global object.
    void* audioSystem = nullptr;
    // Read by operation 47; nothing in the engine sets it.
    void* auxiliaryObject = nullptr;
};
