// The tree render manager's graphics face on the device layer: each base tree's graphics
// (CTreeRI_t) made and released on the device-owner thread, wherever the manager is called from
// (a call elsewhere is queued for the frame's end). The tree's render data is copied when the
// call is made, so a queued set-up never reads a kit tree that has gone since.
#pragma once

#include "kestro/src/core/threads/fCriticalSection.h"
#include "render/trees/graphics/CShaderTechniquef3d.h"
#include "render/trees/graphics/CTreeRI_t.h"
#include "render/trees/graphics/CTreeTextureRI.h"
#include "render/trees/manager/frSpeedTreeBaseTree.h"
#include "render/trees/manager/frSpeedTreeGraphics.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CForestRI;
class f3dDevice;

class f3dxEffectPool;
class f3dxEffect;

class frSpeedTreeDeviceGraphics final : public frSpeedTreeGraphics,
                                        public TreeTextureSource,
                                        public TreeEffectSource,
                                        public frSpeedTreeTextureResolver
{
public:
    // A tree texture's "Texture" resource ("<name>:tex") in the base tree's resource context.
    const void* Resolve(ResourceProvider* context, const char* textureName) override;
    enum class EffectsResult
    {
        Loaded,
        Missing,
        Damaged,  // unreadable, or without both effects of a wrapper name the kit can ask for
    };
    // The tree effect archive through the pool (start-up, the render thread): the tree effects by
    // file name without folder and extension, the first of a name kept, each the pool's interned
    // copy with one reference held here.
    EffectsResult LoadTreeEffects(f3dxEffectPool* pool, const char* path);
    uint32_t TreeEffectCount() const { return uint32_t(m_effects.size()); }
    // A shader file exists when its extension is "velk4shader" (any case): tree shaders come
    // from the tree effects, never from files.
    bool Exists(const char* path) override;
    // The tree effect "<file name>_wrapper", or null.
    f3dxEffect* FindWrapperEffect(const char* path) override;

    // `device` null: the process's global device when the first tree comes.
    explicit frSpeedTreeDeviceGraphics(f3dDevice* device = nullptr, const TreeForestSettings& settings = {});
    ~frSpeedTreeDeviceGraphics() override;

    bool InitGfx(TreeKit::KitTree* tree, const char* searchPath, uint32_t anisotropy) override;
    void ReleaseGfx(TreeKit::KitTree* tree) override;
    void UpdateConstants(TreeKit::KitTree* tree, const frSpeedTreeLodConstants& lod) override;
    void UpdateWind(TreeKit::KitTree* tree) override;
    const TextureResource* Resolve(int32_t baseTreeId, const char* name, bool* hasContext) override;

    struct Stats
    {
        uint32_t trees = 0;         // base trees with graphics asked for
        uint32_t made = 0;          // whose set-up has run
        uint32_t ready = 0;         // graphics-ready
        uint32_t renderStates[3] = {};  // 3D render states set up, per pass
        uint32_t billboardStates = 0;
        uint32_t geometryBuffers = 0;   // with both device buffers
        uint32_t billboardShapes = 0;
        uint32_t fallbackLayers = 0;    // texture layers served by a fallback
        uint32_t failedSetUps = 0;
        uint32_t messages = 0;          // kit messages the set-ups left
        std::string firstMessage;
    };
    Stats GetStats() const;
    // The tree's graphics once they are ready (null before, after a failed set-up and once
    // released). Render thread: the graphics are released there, at a frame's end.
    CTreeRI_t* FindReadyTree(const TreeKit::KitTree* tree) const;
    // The forest render interface every view draws through, made and set up at the first call
    // (the render thread); null without a device.
    CForestRI* Forest();
    // The process's face while one exists (the park log reads it).
    static frSpeedTreeDeviceGraphics* Current();

private:
    struct Entry
    {
        fCriticalSection lock;  // the set-up against the wind and profile updates of other threads
        CTreeRI_t tree;
        std::vector<uint8_t> vertices, indices;  // copies the draw calls point into
        std::string searchPath;
        bool made = false;
        bool ready = false;
        bool released = false;
        uint32_t fallbacks = 0;
        uint32_t messages = 0;
        std::string firstMessage;
    };
    class MakeTask;
    class ReleaseTask;
    f3dDevice* Device();
    static void Make(Entry& entry, const TreeForestSettings& settings);
    // The tree's entry, held past the map's lock (null for a tree without graphics).
    std::shared_ptr<Entry> FindEntry(const TreeKit::KitTree* kit) const;

    mutable fCriticalSection m_lock;
    f3dDevice* m_device;
    TreeForestSettings m_settings;
    std::map<const TreeKit::KitTree*, std::shared_ptr<Entry>> m_trees;
    std::map<std::string, f3dxEffect*> m_effects;  // one reference each
    std::unique_ptr<CForestRI> m_forest;
};
