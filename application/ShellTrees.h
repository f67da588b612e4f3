// The application's trees: the tree resource type and the tree render manager from start-up to
// shutdown, and the LOD profile list that follows the content's profile resources.
#pragma once

#include "kestro/src/core/content/ContentFolderManager.h"
#include "render/trees/manager/SpeedTreeLodProfileList.h"

class ResourceProvider;
class frSpeedTreeDeviceGraphics;
class SceneGraphTreeFactory;
class f3dxEffectPool;

class ShellTrees final : public Resource::ContentListener
{
public:
    // Follows the content of `front` whose profiles are found in `root`.
    void Start(ResourceProvider* root, Resource::ContentFolderManager* front);
    // Start-up content: the resource type, the manager and its render-side set-up. False when
    // the manager could not be made.
    bool CreateManager();
    // The tree effect archive into the base trees' graphics; null when it loaded, else what is
    // wrong with it ("missing", "damaged").
    const char* LoadTreeEffects(f3dxEffectPool* pool, const char* path);
    void FrameUpdate() { m_profiles.Update(); }
    // Shutdown, in two steps: the profiles stop following the content, then the manager and the
    // type go (after the render side released its trees).
    void Unregister();
    void Shutdown();

    void OnContentLoaded() override { m_profiles.OnContentChanged(); }
    const SpeedTreeLodProfileList& Profiles() const { return m_profiles; }

private:
    SpeedTreeLodProfileList m_profiles;
    frSpeedTreeDeviceGraphics* m_graphics = nullptr;  // owned: the base trees' device graphics
    SceneGraphTreeFactory* m_factory = nullptr;        // owned: the forests' cullers
    Resource::ContentFolderManager* m_front = nullptr;
};
