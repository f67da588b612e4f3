// The interface's render HAL as the render manager drives it: frames and scenes, the targets and
// offsets movies draw into, the colour multipliers, the shader selector's scale constant and the
// tessellation tolerances, and the display of one movie's render tree. It records what it is
// asked (counts, the targets, and the movies each scene displayed, in order) and hands each scene
// to its device drawing when the host gave it one.
// Render thread only, except the frame bracket, which the movie manager calls on its own thread.
#pragma once

#include "interface/kit/KitRenderQueue.h"
#include "kestro/src/core/containers/fArray.h"

#include <atomic>
#include <cstdint>

namespace movies
{
class CommandConsumer;
class MovieInstance;
class RenderTextureService;

// The glyph cache's sizes and tuning as the render context hands them over.
struct GlyphCacheParams
{
    uint32_t textureWidth = 1024, textureHeight = 1024, textureCount = 1;
    uint32_t maxSlotHeight = 48, slotPadding = 2;
    uint32_t updateWidth = 256, updateHeight = 512;
    float sharpeningFactor = 2.0f;
    uint32_t maxRasterScale = 500;
    float outlineRatio = 0.25f, shadowRatio = 0.045f, fadeRange = 0.01f, scale = 1.0f;
    uint8_t flags[3] = {1, 1, 1};
};

// The mesh cache's budgets (bytes, then counts) in the order the HAL takes them: the buffers made
// at start, the limit of all buffers, the step they grow by, the least-recently-used bytes kept,
// the staging buffer, the bytes a frame may evict before the heavier stages stop, the instances of
// a batch, a reserve count, the vertices of a batch, and the two sizes the staging minimum is
// derived from.
struct MeshCacheParams
{
    uint64_t reserve = 0xC0000, limit = 0xC00000, granularity = 0xC0000;
    uint64_t lruTailSize = 0xC0000, stagingSize = 65536, evictionAllowance = 262144;
    uint32_t batchInstances = 24, reserveCount = 5, maxBatchVertices = 8192, stagingVertices = 16384, stagingIndices = 6144;
};

// The tessellation tolerances in the order the movie system sets them; a movie's own tolerance
// replaces the second (the curve tolerance) while it is drawn.
struct ToleranceParams
{
    float values[19] = {};
};

// What the HAL drew since the last reset.
struct RenderHALStats
{
    uint32_t drawCalls = 0, meshes = 0, triangles = 0, masks = 0, targetSwitches = 0;
    // Text runs rendered into textures, and the bytes of those held now.
    uint32_t textRuns = 0;
    uint64_t textBytes = 0;
    // The mesh cache's vertex and index buffers now, and the meshes it made since the reset.
    uint64_t meshCacheBytes = 0;
    uint32_t meshesMade = 0;
    // Of the draws, those of the effect's variants without the factors input (single meshes of
    // fills that do not force it) and those writing their alpha into every channel.
    uint32_t factorsOffDraws = 0, alphaWriteDraws = 0;
};

// The HAL's drawing on the graphics device, set by the host's render back end; a HAL without one
// records only. Render thread; each scene is bracketed, its targets those the HAL holds then.
class RenderHALDraw
{
public:
    virtual ~RenderHALDraw() = default;
    virtual void BeginScene(void* colour, void* depth, float offsetX, float offsetY) = 0;
    // The movie's last snapshot, under its wrapper's lock.
    virtual void Display(const MovieInstance& movie) = 0;
    virtual void EndScene() = 0;
    // The colour multipliers (red, green, blue) of the primitives that follow, and the movie's
    // scale constant (the shader selector's), as the render context sets them.
    virtual void SetColourMultipliers(const float rgb[3]) {}
    virtual void SetScaleConstant(const float value[4]) {}
    // Once per frame the HAL ended, on the render thread (after that frame's scenes).
    virtual void EndFrame() {}
    virtual void GetStats(RenderHALStats& out, bool reset) = 0;
};

// The HAL's events: its listeners hear those signalled while they are added.
enum class RenderHALEvent : uint32_t
{
    kInitialised = 0,
    kShutdown = 2,
};
class RenderHALListener
{
public:
    virtual ~RenderHALListener() = default;
    virtual void OnHALEvent(RenderHALEvent event) = 0;
};

class RenderHAL;

// How the HAL's frame commands reach it on the render thread: the HAL while it lives, null after.
// Counted by the HAL and by each command waiting in the consumer's ring. The HAL goes on the render
// thread (with its render context), where the commands run, so none runs while it goes.
struct RenderHALRelay
{
    std::atomic<RenderHAL*> hal{nullptr};
    std::atomic<int32_t> refs{1};
    void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
};

class RenderHAL
{
public:
    RenderHAL(void* device, void* effectPool, CommandConsumer* consumer, const MeshCacheParams& meshCache,
              uint32_t maskMode);
    // The texture manager goes with the HAL; a HAL not shut down is shut down first.
    ~RenderHAL();
    RenderHAL(const RenderHAL&) = delete;
    RenderHAL& operator=(const RenderHAL&) = delete;

    // Render thread, once before the HAL goes (a second call does nothing): the texture manager's
    // pending creations and releases are run, then the listeners hear the shutdown. True.
    bool ShutdownHAL();
    bool Initialised() const { return m_initialised; }
    bool ShutDown() const { return m_shutDown; }
    // Render thread. A listener is not owned; one removed (or never added) hears nothing more.
    void AddListener(RenderHALListener* listener);
    void RemoveListener(RenderHALListener* listener);

    // Each frame's start has the texture manager's queues serviced and the render queue begin its
    // frame on the render thread (BeginFrameOnRenderThread, sent through the command consumer).
    void BeginFrame();
    void BeginFrameOnRenderThread();
    // The device drawing's end of frame is sent to the render thread.
    void EndFrame();
    bool BeginScene();
    void EndScene();
    // Null, null: no targets.
    void SetTargets(void* colour, void* depth);
    void SetOffsets(float x, float y) { m_offsetX = x, m_offsetY = y; }
    void SetColourMultipliers(float r, float g, float b) { m_multipliers[0] = r, m_multipliers[1] = g, m_multipliers[2] = b; }
    void SetScaleConstant(const float value[4]);
    const ToleranceParams& Tolerances() const { return m_tolerances; }
    void SetTolerances(const ToleranceParams& params) { m_tolerances = params; }
    void SetGlyphCacheParams(const GlyphCacheParams& params) { m_glyphCache = params; }
    // The movie's render tree of its last captured frame.
    void Display(const MovieInstance& movie);

    // What was asked, for the checks of the movie system and the interface line.
    uint32_t FrameCount() const { return m_frames; }
    uint32_t SceneCount() const { return m_scenes; }
    uint64_t DisplayCount() const { return m_displays; }
    bool InScene() const { return m_inScene; }
    void* ColourTarget() const { return m_colour; }
    void* DepthTarget() const { return m_depth; }
    float OffsetX() const { return m_offsetX; }
    float OffsetY() const { return m_offsetY; }
    const float* ScaleConstant() const { return m_scaleConstant; }
    bool ScaleConstantChanged() const { return m_scaleChanged; }
    const GlyphCacheParams& GlyphCache() const { return m_glyphCache; }
    const MeshCacheParams& MeshCache() const { return m_meshCache; }
    uint32_t MaskMode() const { return m_maskMode; }
    // One entry per display of the current (or last) scene: the movie and the colour target, in
    // the HAL base's render queue (the newest 256 of a scene).
    struct Drawn
    {
        const MovieInstance* movie;
        void* colour;
        float curveTolerance;
    };
    using RenderQueue = uikit::RenderQueue<Drawn>;
    const RenderQueue& LastScene() const { return m_queue; }
    // The texture manager the kit's textures come from (taken over; null: none).
    void SetTextureService(RenderTextureService* service);
    RenderTextureService* TextureService() const { return m_textures; }
    // The device drawing (taken over; null: none). It goes before the texture service.
    void SetDraw(RenderHALDraw* draw);
    RenderHALDraw* Draw() const { return m_draw; }
    // Zeros without a device drawing.
    void GetStats(RenderHALStats& out, bool reset);

private:
    void* m_device;
    void* m_effectPool;
    CommandConsumer* m_consumer;
    MeshCacheParams m_meshCache;
    uint32_t m_maskMode;
    GlyphCacheParams m_glyphCache;
    ToleranceParams m_tolerances;
    void* m_colour = nullptr;
    void* m_depth = nullptr;
    float m_offsetX = 0.0f, m_offsetY = 0.0f;
    float m_multipliers[3] = {1.0f, 1.0f, 1.0f};
    float m_scaleConstant[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool m_scaleChanged = false;
    bool m_inScene = false;
    uint32_t m_frames = 0, m_framesEnded = 0, m_scenes = 0;
    uint64_t m_displays = 0;
    RenderQueue m_queue{RenderQueue::kDefaultCapacity};
    RenderTextureService* m_textures = nullptr;
    RenderHALDraw* m_draw = nullptr;
    RenderHALRelay* m_relay = nullptr;
    fArray<RenderHALListener*> m_listeners;
    bool m_initialised = false;
    bool m_shutDown = false;
    void Signal(RenderHALEvent event);
};
}  // namespace movies
