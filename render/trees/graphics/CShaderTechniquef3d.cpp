// Tree shader pairs and their caches.
#include "render/trees/graphics/CShaderTechniquef3d.h"

#include "kestro/src/core/log/fLog.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "render/trees/graphics/CTreeRenderStateRI.h"
#include "render/trees/graphics/TreeGraphicsDevice.h"
#include "render/trees/kit/KitMessages.h"
#include "render/trees/kit/KitResourceAccounting.h"

#include <map>
#include <memory>

// Resolves tree shader pairs by path and shares the resulting effects between techniques through
// two maps, one for vertex and one for pixel shaders. LoadShaderPair picks the first search path
// that has both files and hands the two paths to Load, which takes one use in each map;
// ReleaseDeviceObjects gives those uses back. A name missing from its map is looked up in the
// source given to SetSource, so the source has to be set before the first load. Bind then puts a
// loaded pair on the device context.
KESTRO_LOG_CHANNEL(g_logTreeShaders, "SpeedTree_CShaderTechniquef3d");

namespace
{
struct TreeShaderEntry
{
    // Borrowed: erasing the entry forgets the pointer and leaves the effect alone.
    f3dxEffect* effect;
    uint32_t uses;
};
using TreeShaderCache = std::map<std::string, TreeShaderEntry>;
// Made by the first load and freed when the last entry goes, so a null map counts as zero entries.
std::unique_ptr<TreeShaderCache> g_treeVertexShaders;
std::unique_ptr<TreeShaderCache> g_treePixelShaders;
TreeEffectSource* g_treeEffectSource = nullptr;

// Cuts everything up to the last slash of either kind: "trees/a/oak_vs.velk4shader" gives
// "oak_vs.velk4shader". Equal file names in different directories therefore share one entry, and
// the effect found first serves both.
std::string TreeShaderKey(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// One side of the pair: from the cache, or found and cached. `cached` tells which.
bool LoadTreeShader(std::unique_ptr<TreeShaderCache>& cache, uint32_t type, const std::string& path, f3dxEffect** effect,
                    bool* cached)
{
    if (!cache)
        cache = std::make_unique<TreeShaderCache>();
    const std::string key = TreeShaderKey(path);
    auto hit = cache->find(key);
    *cached = hit != cache->end();
    if (*cached)
    {
        *effect = hit->second.effect;
        // A hit takes one more use and never asks the source, so it succeeds even when no source
        // is set.
        ++hit->second.uses;
        return true;
    }
    f3dxEffect* found = g_treeEffectSource && g_treeEffectSource->Exists(path.c_str())
                            ? g_treeEffectSource->FindWrapperEffect(path.c_str())
                            : nullptr;
    if (!found)
    {
        // The map may have been made above just for this lookup; an empty one is not kept.
        if (cache->empty())
            cache.reset();
        return false;
    }
    *effect = found;
    cache->emplace(key, TreeShaderEntry{found, 1});
    // Accounted once per entry, not per use; the matching release comes when the last use goes.
    TreeKit::ResourceAccounting::Global().ResourceAllocated(type, key.c_str(), 0);
    return true;
}

void ReleaseTreeShader(std::unique_ptr<TreeShaderCache>& cache, const std::string& path)
{
    if (!cache)
        return;
    const std::string key = TreeShaderKey(path);
    auto it = cache->find(key);
    // The count drops only when the key is found, so an unknown name changes nothing.
    if (it != cache->end() && --it->second.uses == 0)
    {
        TreeKit::ResourceAccounting::Global().ResourceReleased(key.c_str());
        cache->erase(it);
    }
    if (cache->empty())
        cache.reset();
}
} // namespace

void CShaderTechniquef3d::SetSource(TreeEffectSource* source) { g_treeEffectSource = source; }
uint32_t CShaderTechniquef3d::VertexCacheCount() { return g_treeVertexShaders ? uint32_t(g_treeVertexShaders->size()) : 0; }
uint32_t CShaderTechniquef3d::PixelCacheCount() { return g_treePixelShaders ? uint32_t(g_treePixelShaders->size()) : 0; }

bool CShaderTechniquef3d::Load(const char* vs, const char* ps)
{
    // Has to come before the paths change: the old uses are given back under the old names.
    ReleaseDeviceObjects();
    vertexPath = vs ? vs : "";
    pixelPath = ps ? ps : "";
    bool vertexCached = false, pixelCached = false;
    // Both sides are tried even if the first fails, and each flag records its own result, so a
    // later release gives back exactly what was taken.
    holdsVertex = LoadTreeShader(g_treeVertexShaders, TreeKit::kResourceVertexShader, vertexPath, &vertexEffect,
                                 &vertexCached);
    holdsPixel = LoadTreeShader(g_treePixelShaders, TreeKit::kResourcePixelShader, pixelPath, &pixelEffect, &pixelCached);
    if (!holdsPixel || !holdsVertex)
        return false;
    if (!vertexCached || !pixelCached)
        fLogDebug(g_logTreeShaders, "SpeedTree_CShaderTechniquef3d", "  vsc: %u, psc: %u, technique [%s & %s] OK", VertexCacheCount(),
                  PixelCacheCount(), TreeShaderKey(vertexPath).c_str(), TreeShaderKey(pixelPath).c_str());
    return true;
}

bool CShaderTechniquef3d::Bind() const
{
    f3dContext* context = TreeGraphicsDevice::Context();
    if (!pixelEffect || !vertexEffect || !context)
        return false;
    // The pool's technique is the calling thread's, left by whichever draw set it last (a post
    // effect's mode, another renderer's pass): a tree effect holds technique 0 alone, and applied
    // under another it binds no pixel shader and the pass's draws are dropped.
    pixelEffect->Definition()->Pool()->SetTechnique(0);
    const bool applied = pixelEffect->Apply();
    context->SetVertexShader(vertexEffect->GetVertexShader());
    return applied;
}

void CShaderTechniquef3d::ReleaseDeviceObjects()
{
    if (holdsVertex)
        ReleaseTreeShader(g_treeVertexShaders, vertexPath);
    if (holdsPixel)
        ReleaseTreeShader(g_treePixelShaders, pixelPath);
    // Without this a second call would give back uses that belong to other techniques.
    holdsVertex = holdsPixel = false;
}

bool LoadShaderPair(CTreeRenderStateRI& state, const char* const* searchPaths, uint32_t pathCount, const char* vertexName,
                    const char* pixelName)
{
    const std::string vsFile = std::string(vertexName ? vertexName : "") + "_vs.velk4shader";
    const std::string psFile = std::string(pixelName ? pixelName : "") + "_ps.velk4shader";
    std::string vsPath, psPath;
    bool found = false;
    for (uint32_t i = 0; i < pathCount && !found; ++i)
    {
        vsPath = std::string(searchPaths[i]) + "/" + vsFile;
        psPath = std::string(searchPaths[i]) + "/" + psFile;
        // Both files must be in the same directory: if the first path has only the vertex file and
        // the second has both, the pair comes from the second.
        found = g_treeEffectSource && g_treeEffectSource->Exists(vsPath.c_str()) &&
                g_treeEffectSource->Exists(psPath.c_str());
    }
    if (!found)
    {
        TreeKit::Messages::Global().Report("Failed to locate shader pair [%s & %s] in any of the search paths",
                                           vsFile.c_str(), psFile.c_str());
        return false;
    }
    if (!state.technique.Load(vsPath.c_str(), psPath.c_str()))
    {
        TreeKit::Messages::Global().Report("Failed to load/compile shader pair [%s & %s]", vsPath.c_str(), psPath.c_str());
        return false;
    }
    return true;
}
