// The record every world is created with: the world's name and the application's services, in
// the order the world's service table and managers read them. The world keeps its own copy;
// the pointers stay owned by the application.
#pragma once

#include "application/BaseGameServices.h"
#include "kestro/src/core/strings/fStringA.h"

#include <atomic>
#include <cstdint>

class BaseGame;
class PauseManager;
class PlayerManager;
class ResourceContext;
class fMovie;
class fWindow;
class WorldRenderSystem;
class TouchRouter;
class OnlineServicesInterface;
struct ComponentRegistries;

namespace Serialisation
{
class SaveOwner;
}

namespace Resource
{
class ArchiveSource;
class ContentPackManager;
class OverlayStack;
class StreamManager;
} // namespace Resource

namespace Kestro::Shell
{
class ConsoleOutput;
class DebugScreenService;
} // namespace Kestro::Shell

struct WorldServices
{
    fStringA name;
    BaseGame* game = nullptr;
    RenderManager* renderManager = nullptr;
    // What the worlds see of the render manager.
    WorldRenderSystem* worldRenderSystem = nullptr;
    InputSystem* inputSystem = nullptr;
    TouchRouter* touchRouter = nullptr;
    fMovie* movieManager = nullptr;
    Resource::ArchiveSource* contentManagerHolder = nullptr;
    Resource::OverlayStack* overlayStack = nullptr;
    // The shell's streaming: the stream manager and the content pack manager over it. Owned by
    // the application, which destroys the pack manager first; worlds only register and read them.
    Resource::StreamManager* streamManager = nullptr;
    Resource::ContentPackManager* contentPackManager = nullptr;
    ResourceContext* resourceContext = nullptr;
    fNetManager* networkManager = nullptr;
    UserInterface* userInterface = nullptr;
    PlayerManager* playerManager = nullptr;
    StartupRegistryInterface* startupRegistry = nullptr;
    PauseManager* pauseManager = nullptr;
    Kestro::Shell::ConsoleOutput* consoleOutput = nullptr;
    Kestro::Shell::DebugScreenService* debugScreens = nullptr;
    ScriptAPIs* scriptAPIs = nullptr;
    // The name the content stream front reports; empty without one.
    fStringA contentStreamName;
    fWindow* mainWindow = nullptr;
    // The online services hub's interface; the application owns the hub.
    OnlineServicesInterface* onlineServices = nullptr;
    // Shared by every world: the entity id counter and the component and feature registries.
    std::atomic<uint64_t>* entityIdCounter = nullptr;
    ComponentRegistries* registries = nullptr;
    // The game as the worlds' saves see it.
    Serialisation::SaveOwner* saveOwner = nullptr;
};
