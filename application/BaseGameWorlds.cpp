// BaseGame as the world manager's provider: world descriptions in the application's resource
// context, and the services record every world is made with.
#include "application/BaseGame.h"

#include "application/WorldDescriptions.h"
#include "kestro/src/core/movie/fMovie.h"
#include "kestro/src/core/worlds/LuaWorldScript.h"
#include "kestro/src/core/streaming/ContentPackManager.h"
#include "kestro/src/core/resource/ResourceContext.h"

bool BaseGame::IsWorldAvailable(const char* name)
{
    return WorldDescriptions::IsAvailable(m_resourceContext, name ? name : "");
}

bool BaseGame::IsWorldAvailableByName(const fStringA* name)
{
    return IsWorldAvailable(name ? name->CStr() : "");
}

void BaseGame::FindWorlds(fArray<fStringA>& names, const char* text)
{
    WorldDescriptions::FindContaining(m_resourceContext, names, text);
}

void BaseGame::ListWorlds(fArray<fStringA>& names)
{
    WorldDescriptions::List(m_resourceContext, names);
}

void BaseGame::FillWorldServices(WorldServices& services, const fStringA& worldName)
{
    services.name = worldName;
    services.game = this;
    services.renderManager = m_services.renderManager;
    services.worldRenderSystem = &m_worldRenderSystem;
    services.inputSystem = m_services.inputSystem;
    services.touchRouter = m_services.touchRouter;
    services.movieManager = m_movieManager;
    services.contentManagerHolder = m_contentHolder;
    services.overlayStack = m_startupOverlays;
    services.streamManager = m_streamManager;
    services.contentPackManager = m_contentPacks;
    services.resourceContext = m_resourceContext;
    services.networkManager = m_services.networkManager;
    services.userInterface = m_services.userInterface;
    services.playerManager = m_playerManager;
    services.startupRegistry = m_services.startupRegistryInterface;
    services.pauseManager = m_pauseManager;
    services.consoleOutput = m_shell.console;
    services.debugScreens = m_shell.screens;
    services.scriptAPIs = m_services.scriptAPIs;
    // The content stream front reports its name once it exists.
    services.contentStreamName = fStringA();
    services.mainWindow = GetMainWindow();
    services.onlineServices = GetOnlineServices();
    services.entityIdCounter = &m_entityIdCounter;
    services.registries = m_registries;
    services.saveOwner = &m_worldSaveOwner;
}

void BaseGame::FillWorldCreateParams(WorldCreateParams& params, const WorldServices& services) const
{
    params.name = services.name;
    params.parentResourceContext = services.resourceContext;
    params.resources = services.resourceContext;
    params.archiveSource = services.contentManagerHolder;
    params.userInterface = services.userInterface;
    params.pause = services.pauseManager;
    params.console = &m_shell;
    params.entityIds = services.entityIdCounter;
    params.registries = services.registries;
    params.scriptHost = m_worldScriptHost;
    params.renderSystem = services.worldRenderSystem;
    params.movie = services.movieManager;
    params.saveOwner = services.saveOwner;
    // Registered by the world, never owned: the application deletes the pack manager (before the
    // stream manager) after every world is gone.
    if (services.contentPackManager)
        params.services.PushBack(services.contentPackManager);
    if (services.onlineServices)
        params.interfaces.PushBack(WorldInterfaceEntry{OnlineServicesInterface::kTypeId, services.onlineServices});
}
