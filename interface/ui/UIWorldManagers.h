// The interface's managers of each world, made for the engine's worlds through their factory
// hook: "UIEntityName" (names served to movies through the interface's string providers) and
// "ModelUITexture" (movies on models, linked to the world's render objects and the interface's
// movie textures). The interface system object installs the factory at its Init and removes it
// when it goes; texture managers made by then join the current interface manager each frame, and
// those that outlive the interface find it gone.
// Threads: Create on the thread that sets a world up; the links' queries on world task threads;
// AttachToManager and the interface's going on the game thread. One lock guards the factory and
// every link.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/worlds/WorldInterfaceManagers.h"

#include <cstdint>

namespace Kestro::UserInterface
{
class LuaUIManager;
class ModelUITextureComponentManager;
class UserInterface;
class WorldTextureLink;

class UIWorldManagerFactory final : public WorldInterfaceManagerFactory
{
public:
    explicit UIWorldManagerFactory(UserInterface* ui) : m_ui(ui) {}
    // The links forget the interface; managers still alive keep working without it.
    ~UIWorldManagerFactory() override;
    UIWorldManagerFactory(const UIWorldManagerFactory&) = delete;
    UIWorldManagerFactory& operator=(const UIWorldManagerFactory&) = delete;

    WorldInterfaceManagers Create(World& world) override;
    // Every live texture manager listens to the manager (null: nothing changes).
    void AttachToManager(LuaUIManager* manager);
    uint32_t LiveTextureManagers();

private:
    friend class WorldTextureLink;
    void Forget(WorldTextureLink* link);

    UserInterface* m_ui;
    fTreeMap<WorldTextureLink*, ModelUITextureComponentManager*> m_links;
};
}  // namespace Kestro::UserInterface
