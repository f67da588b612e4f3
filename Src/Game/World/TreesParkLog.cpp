// The trees' park log line, read under the tree render manager's lock.
#include "Src/Game/World/TreesParkLog.h"

#include "Src/Game/World/GameWorld.h"
#include "kestro/src/core/strings/fStringA.h"
#include "render/trees/component/SpeedTreeComponentManager.h"
#include "render/trees/graphics/CShaderTechniquef3d.h"
#include "render/trees/graphics/CStateBlockf3d.h"
#include "render/trees/graphics/CTreeTextureRI.h"
#include "render/trees/graphics/frSpeedTreeDeviceGraphics.h"
#include "render/trees/renderer/frSpeedTreeRenderer.h"
#include "render/trees/kit/KitResourceAccounting.h"
#include "render/trees/manager/frSpeedTreeManager.h"
#include "simulation/spatial/SpatialDatabase.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace Game
{
// Builds the trees' line in four passes, each appended to the caller's text: totals with per-tree
// and per-forest counts, the position of every placed instance, the graphics side's resources, and
// the last frame's draws. The figures come from the process-wide tree manager, device graphics and
// renderer, while the two members, either of which may be null, supply only the render rows, tree
// count and spatial entries. The passes run from most to least widely available: with no manager
// the line is one short notice, and with no graphics it ends after the positions.
void TreesParkLog::WriteParkLine(const GameWorld& world, fStringA& line) const
{
    const frSpeedTreeManager* trees = frSpeedTreeManager::Get();
    if (!trees)
    {
        line.Append(fStringA("trees: no tree manager"));
        return;
    }
    const frSpeedTreeManager::Counts c = trees->GetCounts();
    fStringA bases, forests;
    // The separator is empty while the list is still empty, so two trees read as "oak 3, pine 2"
    // with no stray comma. A null name prints as "(unnamed)" rather than going to %s.
    trees->ForEachBaseTree([&](const frSpeedTreeBaseTree& t) {
        bases.Append(String::Format("%s%s %d", bases.IsEmpty() ? "" : ", ", t.name.IsNull() ? "(unnamed)" : t.name.GetText(),
                                    t.instanceCount.load()));
    });
    trees->ForEachForest([&](const frSpeedTreeForest& f) {
        forests.Append(String::Format("%s%s %u", forests.IsEmpty() ? "" : ", ", f.Name().GetText(),
                                      unsigned(f.Instances().size())));
    });
    // Each instance whose entity has a shape in the spatial database adds 1. The count stays 0
    // when either member is null. It is printed beside the world's tree count, so "118 of 120"
    // means two trees have no shape.
    uint32_t entries = 0;
    if (m_trees && m_spatial)
        for (const auto& [entity, instance] : m_trees->Instances())
            entries += m_spatial->FindShape(entity) != nullptr;
    // The lists may hold no text, and a null pointer must not reach %s, hence the CStr() tests. A
    // default profile set from content counts as one more profile: 3 with a default prints "4
    // (default from content)", 3 without prints "3 (default built in)".
    line.Append(String::Format("trees: base trees %u (%s); forests %u (%s); instances %u; profiles %u (default %s); "
                               "wind time %.3f s (world time %.3f s), strength %.2f; rows %u; spatial entries %u of the "
                               "world's %u trees",
                               c.baseTrees, bases.CStr() ? bases.CStr() : "", c.forests,
                               forests.CStr() ? forests.CStr() : "", c.instances, c.lodProfiles + (c.defaultSet ? 1 : 0),
                               c.defaultSet ? "from content" : "built in", double(c.windTime), world.ScaledTimeSeconds(),
                               double(trees->WindStrength()), m_trees ? m_trees->RenderRowCount() : 0u, entries,
                               m_trees ? m_trees->TreeCount() : 0u));
    // Where each tree stands (kit positions are the world's), by forest, for the checks that
    // project them from the park camera. A forest keys its instances by their kit tree's address,
    // which follows whichever thread loaded which base tree first: the line lists them by base
    // tree name instead (a base tree's own instances in the order they were placed), so that it
    // reads the same however the loads fell.
    fStringA placed;
    // Holds borrowed pointers to name text and instances, used only inside the forest callback
    // that filled them. It is declared outside so that its storage is reused from one forest to
    // the next, which is why each forest clears it first.
    std::vector<std::pair<const char*, const frSpeedTreeInstance*>> byName;
    trees->ForEachForest([&](const frSpeedTreeForest& f) {
        byName.clear();
        for (const auto& [kit, instance] : f.Instances())
            byName.emplace_back(instance->baseTree && !instance->baseTree->name.IsNull() ? instance->baseTree->name.GetText()
                                                                                        : "(unnamed)",
                                instance);
        // Compares the text, because comparing the pointers would bring back an order that depends
        // on addresses. The stable sort leaves instances of equal name in the order the forest
        // yielded them.
        std::stable_sort(byName.begin(), byName.end(),
                         [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
        for (const auto& [name, instance] : byName)
            placed.Append(String::Format("%s%s %s (%.1f, %.1f, %.1f)", placed.IsEmpty() ? "" : ", ", f.Name().GetText(),
                                         name, double(instance->kit.position[0]), double(instance->kit.position[1]),
                                         double(instance->kit.position[2])));
    });
    line.Append(String::Format("; placed %s", placed.IsEmpty() ? "none" : placed.CStr()));
    const frSpeedTreeDeviceGraphics* graphics = frSpeedTreeDeviceGraphics::Current();
    if (!graphics)
    {
        // Returning here also drops the last-frame part, so a reader of the line must not expect
        // "drawn in the last frame" after "graphics: none".
        line.Append(fStringA("; graphics: none"));
        return;
    }
    const frSpeedTreeDeviceGraphics::Stats g = graphics->GetStats();
    const TreeKit::ResourceAccounting& a = TreeKit::ResourceAccounting::Global();
    // The argument order must follow the format exactly, as nothing converts the values. The two
    // figures after "techniques" are the vertex and pixel cache counts. The closing pair of %s
    // prints ", first: " and the message text together, or nothing when there is no message.
    line.Append(String::Format(
        "; graphics: ready %u of %u base trees (%u made, %u failed), render states %u/%u/%u (main/depth/shadow), "
        "billboard states %u, geometry buffers %u, billboard shapes %u, textures %u (fallback layers %u), "
        "techniques %u+%u, state blocks %u, accounting vb %u ib %u vs %u ps %u tex %u sb %u, messages %u%s%s",
        g.ready, g.trees, g.made, g.failedSetUps, g.renderStates[0], g.renderStates[1], g.renderStates[2],
        g.billboardStates, g.geometryBuffers, g.billboardShapes, CTreeTextureRI::CacheEntryCount(), g.fallbackLayers,
        CShaderTechniquef3d::VertexCacheCount(), CShaderTechniquef3d::PixelCacheCount(), CStateBlockf3d::CacheEntryCount(),
        a.CountOfType(TreeKit::kResourceVertexBuffer), a.CountOfType(TreeKit::kResourceIndexBuffer),
        a.CountOfType(TreeKit::kResourceVertexShader), a.CountOfType(TreeKit::kResourcePixelShader),
        a.CountOfType(TreeKit::kResourceTexture), a.CountOfType(TreeKit::kResourceStateBlock), g.messages,
        g.firstMessage.empty() ? "" : ", first: ", g.firstMessage.c_str()));
    // What the last frame drew into the scene's colour views (each frame draws the same while
    // the trees and the cameras stand still).
    const frSpeedTreeRenderer::FrameCounts r = frSpeedTreeRenderer::LastFrame();
    // The four 3D figures are the visible trees at levels 0 to 3. The triangle count is cast to
    // match %llu.
    line.Append(String::Format("; drawn in the last frame: views %u, 3D %u/%u/%u/%u by level, billboards %u, draws %u, "
                               "triangles %llu, instance streams %u, capture views %u",
                               r.views, r.visible3d[0], r.visible3d[1], r.visible3d[2], r.visible3d[3], r.billboards,
                               r.draws, (unsigned long long)r.triangles, r.instanceStreams, r.captureViews));
}
} // namespace Game
