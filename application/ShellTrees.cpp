// Trees in the application shell. The tree render manager outlives every world's render side:
// a world's rows give their instances back when its scene graph goes, before Shutdown here.
#include "application/ShellTrees.h"

#include "application/BaseGameLog.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "render/trees/manager/SpeedTreeResourceType.h"
#include "render/trees/graphics/frSpeedTreeDeviceGraphics.h"
#include "render/trees/manager/frSpeedTreeManager.h"
#include "render/views/trees/SceneGraphTreeCulling.h"

void ShellTrees::Start(ResourceProvider* root, Resource::ContentFolderManager* front)
{
    ResourceTypeDesc* profiles =
        FindType(fStringA("Kestro"), fStringA("SpeedTreeLODProfile"), fStringA("stlodprofile"), 1);
    m_profiles.SetOwner(root, profiles);
    m_front = front;
    if (m_front)
        m_front->AddContentListener(this);
}

bool ShellTrees::CreateManager()
{
    SpeedTreeResourceType::Create();
    frSpeedTreeManager* trees = frSpeedTreeManager::Create();
    if (!trees)
    {
        fLogBaseGameError("trees: the tree render manager could not be made");
        return false;
    }
    // Base trees make their device graphics on the global device as they load.
    // The park's forests draw the main and shadow passes (no depth pre-pass).
    TreeForestSettings forest;
    forest.pass.shadows = 1;
    m_graphics = new frSpeedTreeDeviceGraphics(nullptr, forest);
    frSpeedTreeManager::InitSettings settings;
    settings.graphics = m_graphics;
    // The scene graph's forest cullers: every view culls the render side's trees of the frame.
    m_factory = new SceneGraphTreeFactory();
    settings.forestFactory = m_factory;
    trees->InitRT(settings);
    // Tree textures are the trees' packages' "Texture" resources.
    trees->SetTextureResolver(m_graphics);
    static const float kStartLight[3] = {0.19f, -0.68f, -0.7f};
    trees->SetLightDirection(kStartLight);
    return true;
}

const char* ShellTrees::LoadTreeEffects(f3dxEffectPool* pool, const char* path)
{
    if (!m_graphics)
        return "unused (no tree graphics)";
    switch (m_graphics->LoadTreeEffects(pool, path))
    {
    case frSpeedTreeDeviceGraphics::EffectsResult::Loaded:
        fLogBaseGameInfo("trees: %u tree effects from %s", m_graphics->TreeEffectCount(), path);
        return nullptr;
    case frSpeedTreeDeviceGraphics::EffectsResult::Missing:
        return "missing";
    case frSpeedTreeDeviceGraphics::EffectsResult::Damaged:
        break;
    }
    return "damaged (it lacks tree effects or cannot be read)";
}

void ShellTrees::Unregister()
{
    if (m_front)
        m_front->RemoveContentListener(this);
    m_front = nullptr;
    m_profiles.Clear();
    m_profiles.ResetOwner();
}

void ShellTrees::Shutdown()
{
    frSpeedTreeManager::Destroy();
    delete m_factory;
    m_factory = nullptr;
    delete m_graphics;
    m_graphics = nullptr;
    SpeedTreeResourceType::Destroy();
}
