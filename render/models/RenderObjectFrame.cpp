// The frame hooks of the extrusion managers and surface materials.
#include "render/models/RenderObjectFrame.h"

#include "render/models/ExtrusionManager.h"
#include "render/models/SurfaceMaterial.h"

namespace
{
// The list lock is uncontended here (clients create owners during the world's update), and
// holding it keeps a late registration from moving the array under the walk.
template <typename Owner, typename Step>
void RenderObjectEach(ExtrusionOwnerList& list, Step step)
{
    fScopedLock hold(list.Lock());
    for (ExtrusionOwner* owner : list.Owners())
        step(*static_cast<Owner*>(owner));
}
} // namespace

namespace RenderObjectFrame
{
void FrameSetup()
{
    RenderObjectEach<ExtrusionManager>(ExtrusionManager::GlobalList(), [](ExtrusionManager& m) { m.Update(); });
    RenderObjectEach<SurfaceMaterial>(SurfaceMaterial::GlobalList(), [](SurfaceMaterial& m) {
        if (!m.IsDead())
            m.ProcessPending(false);
    });
}

void ViewsKnown(const ExtrusionViewInfo* views, uint32_t viewCount)
{
    if (viewCount == 0)
        return;
    RenderObjectEach<ExtrusionManager>(ExtrusionManager::GlobalList(),
                                       [&](ExtrusionManager& m) { m.ScheduleFillInstanceBuffers(views, viewCount); });
    RenderObjectEach<SurfaceMaterial>(SurfaceMaterial::GlobalList(),
                                      [&](SurfaceMaterial& m) { m.ScheduleCullAndFill(views, viewCount); });
}

void AfterViews()
{
    RenderObjectEach<ExtrusionManager>(ExtrusionManager::GlobalList(), [](ExtrusionManager& m) { m.SubmitDraws(); });
}

void FrameEnd()
{
    RenderObjectEach<ExtrusionManager>(ExtrusionManager::GlobalList(), [](ExtrusionManager& m) { m.EndFrame(); });
    RenderObjectEach<SurfaceMaterial>(SurfaceMaterial::GlobalList(), [](SurfaceMaterial& m) { m.EndFrame(); });
}

void Cleanup()
{
    ExtrusionManager::GlobalList().CollectDead();
    SurfaceMaterial::GlobalList().CollectDead();
}

void DestroyAll()
{
    ExtrusionManager::GlobalList().DestroyAll();
    SurfaceMaterial::GlobalList().DestroyAll();
}
} // namespace RenderObjectFrame
