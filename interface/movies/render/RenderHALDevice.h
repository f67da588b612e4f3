// The render HAL's drawing on the graphics device: each displayed movie's snapshot becomes quads
// of the built-in "InterfaceMovies" effect drawn into the scene's colour target with the HAL's
// state tables (blend mode normal, testing off): shapes and buttons as solid rectangles, images
// through their back-end textures, texts as runs of FreeType glyphs, each run rendered once into a
// rectangle of an A8 glyph page (a texture of the back-end texture manager, written by Update
// records) and kept there while it is drawn. A movie's quads are meshes of the mesh cache,
// found again by their vertices while the movie draws the same, so an unchanged movie uploads
// nothing; consecutive quads of one fill and texture go in one indexed draw. Rectangles the HAL
// draws on its own (clears, masks) go through transient vertices. Render thread only (the
// device's owner), between BeginScene and EndScene; EndFrame ages the cache's items.
#pragma once

#include "interface/kit/KitHALProfiler.h"
#include "interface/kit/KitMatrixState.h"
#include "interface/movies/RenderHAL.h"
#include "interface/movies/render/MeshCache.h"
#include "interface/movies/render/RenderBufferManager.h"
#include "interface/movies/render/RenderHALStates.h"
#include "interface/movies/render/RenderHALViewport.h"
#include "interface/movies/render/RenderTargetStorage.h"
#include "interface/movies/render/ShaderSelector.h"

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstdint>

class f3dBuffer;
class f3dContext;
class f3dDevice;
class f3dInputLayout;
class f3dSamplerState;
class f3dTexture;
class f3dView;
class f3dxEffect;
class f3dxEffectPool;
struct f3dViewportDesc;

namespace uikit
{
class FontCache;
class Loader;
}  // namespace uikit

namespace movies
{
class BackEndDepthStencil;
class BackEndTexture;
class BackEndTextureManager;

// Places rectangles on a square page shelf by shelf, left to right, a pad apart; a shelf is as
// tall as its tallest rectangle. Nothing is given back but by Reset.
class GlyphShelves
{
public:
    GlyphShelves(uint32_t size, uint32_t pad) : m_size(size), m_pad(pad) {}
    // The top-left of a place of that size; false (nothing changed) when the page has none.
    bool Place(uint32_t width, uint32_t height, uint32_t& x, uint32_t& y);
    void Reset() { m_shelfTop = m_shelfHeight = m_cursor = 0; }

private:
    uint32_t m_size, m_pad;
    uint32_t m_shelfTop = 0, m_shelfHeight = 0, m_cursor = 0;
};

class RenderHALDevice final : public RenderHALDraw
{
public:
    // The fills the HAL draws: the shader selector's vertex-colour, RGBA-texture-with-vertex-colour,
    // alpha-texture-with-vertex-colour and RGBA-texture types.
    enum Fill : uint32_t
    {
        kFillSolid,
        kFillTexture,
        kFillAlphaTexture,
        kFillTextureOnly,
    };
    // One quad: target pixels, texture coordinates, straight-alpha colour.
    struct Vertex
    {
        float x, y, u, v;
        float colour[4];
    };
    static constexpr uint32_t kMaxQuadsPerDraw = 256;
    // Text runs not drawn for this many scenes give their page rectangles back.
    static constexpr uint32_t kTextKeepScenes = 120;
    // Glyph pages: square A8 textures of the start-up's glyph texture size, at most this many;
    // runs stand a texel apart.
    static constexpr uint32_t kGlyphPageSize = 1024;
    static constexpr uint32_t kMaxGlyphPages = 2;
    static constexpr uint32_t kGlyphPagePad = 1;
    // A movie's quads are cut into meshes of at most this many (16-bit indices, and a mesh well
    // inside one vertex granule).
    static constexpr uint32_t kMeshQuads = 1024;

    // The kit loader gives the fonts (its font library and map; null: no text). Nothing is made
    // until the first scene: the device's state tables, the effect and the layout.
    RenderHALDevice(f3dDevice* device, f3dxEffectPool* pool, BackEndTextureManager* textures, uikit::Loader* fonts,
                    uint32_t maskMode = 3, const MeshCacheParams& meshCache = MeshCacheParams());
    ~RenderHALDevice() override;
    RenderHALDevice(const RenderHALDevice&) = delete;
    RenderHALDevice& operator=(const RenderHALDevice&) = delete;

    void BeginScene(void* colour, void* depth, float offsetX, float offsetY) override;
    void Display(const MovieInstance& movie) override;
    void EndScene() override;
    void EndFrame() override;
    void SetColourMultipliers(const float rgb[3]) override;
    void SetScaleConstant(const float value[4]) override { m_selector.SetScaleConstant(value); }
    // Any thread: the counts since the last reset, and the text runs' bytes held now.
    void GetStats(RenderHALStats& out, bool reset) override;

    // The snapshot's objects as quads, without the device: what Display draws (for checks and the
    // benchmark), where the movie places them (Display moves them by the scene's offset in the
    // transform rows). Texts and images without a texture are left out.
    struct Quad
    {
        Fill fill;
        f3dTexture* texture;
        Vertex corners[4];
    };
    uint32_t BuildQuads(const MovieInstance& movie, fArray<Quad>& out);

    // Within a scene. A clear of alpha 255 over the whole target clears it; alpha 0 does
    // nothing; any other alpha, or an opaque rectangle of part of the target, draws it.
    void ClearSolidRectangle(const ClipRect& rect, const uint8_t rgba[4]);
    void DrawSolidRectangle(const ClipRect& rect, const uint8_t rgba[4]);
    // A texture across the rectangle, tinted (kFillTexture), carrying the colour by its alpha
    // channel's coverage (kFillAlphaTexture) or alone, the colour unread (kFillTextureOnly).
    void DrawTexturedRectangle(const ClipRect& rect, f3dTexture* texture, Fill fill, const uint8_t rgba[4]);
    // A complex mesh: the quads of one shape drawn once per instance, each instance's 2 x 3
    // transform (target pixels) in its rows, in groups of at most 24 instances: the shape is one
    // mesh of the cache (found again whatever the transforms), drawn instanced (a single draw for
    // one instance) once per group and run of one fill. The meshes drawn count the instances, the
    // triangles each instance's.
    static constexpr uint32_t kInstanceGroup = 24;
    // The caller's quads as one mesh of the cache (found again while they stay the same), drawn
    // in runs of one fill and texture; each quad counts as a mesh.
    void DrawQuads(const Quad* quads, uint32_t count);
    void DrawComplexMesh(const Quad* shape, uint32_t quadCount, const float (*transforms)[2][3], uint32_t instances);
    // The mask areas' rectangles, drawn in groups of at most 24 (one draw a group) with the
    // stencil state the mask operations set.
    static constexpr uint32_t kMaskClearGroup = 24;
    void DrawMaskClearRectangles(const ClipRect* rects, uint32_t count);
    // The mask stack: a push starts the mask's submission (its area drawn into the stencil, the
    // levels above it cleared first), the end of the submission tests against it, a pop drops
    // it. Stencil work only with mask mode bit 0 or 2 (the HAL's); the area is the mask's bounds.
    void PushMaskBeginSubmit(const ClipRect& area);
    void EndMaskSubmit();
    void PopMask();
    uint32_t MaskDepth() const { return m_maskDepth; }
    // The blend-mode stack: a push applies the kit mode, a pop applies the one now on top, or
    // normal blending (mode 1) when none is left. What was drawn before is drawn in its own mode.
    void PushBlendMode(uint32_t mode);
    void PopBlendMode();
    uint32_t BlendModeDepth() const { return uint32_t(m_blendModes.Count()); }

    // The render-target stack. Its bottom is the default target: the scene's texture, with a
    // depth-stencil surface of the depth texture's size for the masks when the scene has one
    // (SetDefaultRenderTarget, run by BeginScene); SetRenderTarget makes a target the bottom,
    // binding it with setState. A push binds the target (cleared to transparent black, with its
    // depth surface's stencil when it has one) with the frame's size as the viewport, a pop
    // restores what was bound before. A push without a target keeps the stack balanced, binds
    // nothing and answers false; its pop has no target to give back.
    //
    // A display brackets one movie's drawing within a scene: its viewport (clipped to the bound
    // target) becomes the drawing's, its background is cleared when not transparent, and the end
    // drops the masks left pushed (the stencil test off again) and the instanced mesh kind.
    // Targets do not change inside a display: SetRenderTarget answers false there. Display(movie)
    // makes its own bracket over the whole target. False outside a scene or inside a display.
    bool BeginDisplay(const uint8_t background[4], const ClipRect& viewport);
    void EndDisplay();
    bool InDisplay() const { return m_inDisplay; }
    // The user matrix (2 x 3, applied to the primitives' pixels before the viewport's projection):
    // identity at start; a pushed target starts with the identity and its pop gives the one saved
    // at the push back.
    void SetUserMatrix(const float matrix[2][3]);
    const float (&UserMatrix() const)[2][3] { return m_matrices.User(); }
    // The HAL base's matrix state, made with the HAL; it changes through SetUserMatrix (which
    // draws what was queued under the old matrix first) and the target pushes and pops.
    const uikit::MatrixState& Matrices() const { return m_matrices; }
    void SetDefaultRenderTarget(f3dTexture* colour, f3dTexture* depth);
    bool SetRenderTarget(RenderTarget* target, bool setState);
    RenderTarget* DefaultRenderTarget() const { return m_default; }
    bool PushRenderTarget(const ClipRect& frame, f3dTexture* texture);
    bool PushRenderTarget(const ClipRect& frame, RenderTarget* target);
    bool PopRenderTarget();
    // The two creations may come from any thread: the render-buffer manager is locked for its
    // part, and the views are attached on the render thread (the caller waits, holding no lock).
    // A user target over a render-target texture of one plane (one reference for the caller),
    // with a depth-stencil surface of its size when asked; null for any other texture.
    RenderTarget* CreateRenderTarget(BackEndTexture* texture, bool withDepth);
    // A temporary target (layer blending, filters) of the render-buffer manager: a free one of
    // the size is given again, keeping its depth. It comes back claimed (in use), so askers on
    // other threads at the same moment get targets of their own; popping a pushed temporary
    // target gives its depth back and frees the target, and one never pushed is freed with
    // SetInUse(false). Borrowed from the manager. Null without a texture manager or when the
    // texture cannot be made.
    using TempTarget = RenderTarget;
    RenderTarget* CreateTempRenderTarget(uint32_t width, uint32_t height, bool withDepth);
    uint32_t TempTargetCount() const
    {
        fScopedLock hold(m_buffersLock);
        return m_buffers.TempTargetCount();
    }
    const RenderBufferManager& Buffers() const { return m_buffers; }
    // Depth-stencil surfaces asked of the texture manager for temporary targets.
    uint32_t TempDepthRequests() const { return m_tempDepthRequests; }
    // The flags the draws pass to the shader selector: bit 0 multiplies the result's colour by its
    // alpha, bit 2 writes its alpha into every channel. The HAL sets alpha write while a pushed
    // target keeps coverage only (a texture of the kit's alpha format); a pop gives the flags of
    // before its push back. Zero at each scene's start.
    static constexpr uint32_t kFillFlagMultiply = 1u, kFillFlagAlphaWrite = 4u;
    uint32_t FillFlags() const { return m_fillFlags; }
    // Set while any pushed entry is on the stack.
    bool InPushedTarget() const { return m_pushed.Count() > 0; }
    bool DrawingEnabled() const { return m_drawingEnabled; }

    // The HAL base's profile views and the fill remapper they are (off at the start).
    uikit::HALProfiler& Profiler() { return m_profiler; }
    // The colour transform of the primitives that follow (a display object's tint), through the
    // profiler into each primitive's multiply and add rows; the identity at each scene's start.
    void SetColourTransform(const uikit::ColourTransform& transform)
    {
        Flush();
        m_colourTransform = transform;
    }

    const RenderHALStates& States() const { return m_states; }
    const ShaderSelector& Selector() const { return m_selector; }
    bool Ready() const { return m_ready; }
    uint32_t TextRunCount() const { return uint32_t(m_textRuns.Size()); }
    uint32_t GlyphPageCount() const { return uint32_t(m_glyphPages.Count()); }
    // Null for a page not made.
    BackEndTexture* GlyphPageTexture(uint32_t i) const
    {
        return i < m_glyphPages.Count() ? m_glyphPages[i].texture : nullptr;
    }
    // Null until the first scene made it.
    const MeshCache* Meshes() const { return m_meshCache; }
    // The instance-index streams made (one at most).
    uint32_t InstanceStreamsMade() const { return m_instanceStreamsMade; }

private:
    struct TextRun
    {
        BackEndTexture* page;
        uint32_t x, y, width, height;
        uint32_t lastScene;
    };
    // A page starts again from the top once no run stands on it.
    struct GlyphPage
    {
        BackEndTexture* texture;
        GlyphShelves shelves;
        uint32_t runs;
    };
    bool Prepare();
    f3dContext* Context() const;
    // The text's run at the size (made once, on a glyph page); null when it cannot be had.
    const TextRun* TextRunOf(const char* font, float pixelSize, const char* text, uint32_t textBytes);
    void Flush();
    // Draws m_quads from `first` through the mesh cache (the end of the quads is drawn), moved
    // by the offset. With instances, the quads from `first` are that many instances of one
    // shape: the meshes drawn count the instances instead of the quads.
    void DrawMeshes(uint32_t first, uint32_t instances = 0, float offsetX = 0.0f, float offsetY = 0.0f);
    // A run of quads of one fill and texture packed in its fill type's vertex format (the layout
    // table's single-mesh format), from a 16-byte boundary of its mesh.
    struct PackedRun
    {
        uint32_t first, end;
        uint32_t fillType;
        uint32_t meshOffset;  // bytes from the mesh's start
        const KitVertexFormat* format;
    };
    // Empties m_runs and m_packed, keeping their blocks.
    void ClearPacking();
    // Quads [first, end) as one mesh: its runs in m_runs [runFirst, runEnd), its bytes in m_packed.
    struct MeshRange
    {
        MeshCache::Item* item;
        uint32_t first, end;
        uint32_t runFirst, runEnd;
        uint32_t packedFirst, packedBytes;
    };
    void Pack(uint32_t first, uint32_t end, MeshRange& range);
    void PackMeshes(uint32_t first, uint32_t count);
    // The cached mesh of the range: found by its runs and vertices, else made; null when the
    // cache has no room (the quads then go through transient vertices).
    MeshCache::Item* MeshOf(const MeshRange& range);
    // Draws the range's runs from the bound mesh, or from transient vertices when `item` is null.
    void DrawRuns(const MeshRange& range, MeshCache::Item* item, bool countQuads);
    static uint32_t FillTypeOf(Fill fill);
    // The fill, technique and switches of a draw, the shader applied and the constants uploaded;
    // false when any refused (the draw is skipped).
    bool PrepareDraw(uint32_t fillFlags, uint32_t fillType, uint32_t meshKind, bool usesFactors, uint32_t textureFormat, f3dTexture* texture,
                     f3dInputLayout* layout);
    // Rectangles as batched unit squares of the fill type (solid colour, mask), in groups of
    // kMaskClearGroup, their rows through the 2D transform.
    void DrawUnitSquares(const ClipRect* rects, uint32_t count, uint32_t fillType, const float transform[2][3]);
    // The per-primitive rows of the draws that follow (SetRows): the target's orthographic
    // transform moved by the offset, and the colour transform.
    static constexpr uint32_t kPrimitiveRows = 6, kMaxPrimitiveRows = 10;
    // A primitive's rows in a batch or an instance group: kPrimitiveRows and each texture's two.
    static uint32_t RowsPerPrimitive(uint32_t fillType);
    // The mesh kind of the draws that follow: the instanced kind binds the instance-index stream
    // (vertex stream 1, made on first use) and sets the "c_instanceStream" switch, the others
    // clear both.
    void SetMeshKind(uint32_t kind);
    static constexpr float kDepthValue = 0.5f;
    // Clip space of the viewport's pixels after the user matrix (when asked) and the offset.
    void ViewMatrix(float out[2][3], bool withUser = true, float offsetX = 0.0f, float offsetY = 0.0f) const;
    void SetTransform(float offsetX, float offsetY);
    // The colour transform's multiply and add rows of the primitives that follow.
    void ColourRows(float out[2][4]) const;
    static void ForgetMesh(void* self, MeshCache::Item* item);
    void ReleaseTextRuns(bool all);
    // A place of that size on a glyph page (a page made when none has room); false when none
    // can be had without moving a run drawn in this scene.
    bool PlaceTextRun(uint32_t width, uint32_t height, TextRun& run);
    void DropTextRuns(BackEndTexture* page);
    void EraseTextRun(const fStringA& key);

    f3dDevice* m_device;
    f3dxEffectPool* m_pool;
    BackEndTextureManager* m_textures;
    uikit::Loader* m_fontLoader;
    uikit::FontCache* m_fonts = nullptr;
    uint32_t m_fontLibraries = 0;
    RenderHALStates m_states;
    uikit::HALProfiler m_profiler;
    ShaderSelector m_selector;
    uikit::ColourTransform m_colourTransform;
    bool m_showingMask = false;  // ShowMaskOnce is drawing the mask into the colour
    f3dxEffect* m_effect = nullptr;
    f3dSamplerState* m_sampler = nullptr;  // one reference
    f3dBuffer* m_instanceBuffer = nullptr;      // one reference
    f3dInputLayout* m_instanceLayout = nullptr;  // one reference
    uint32_t m_meshKind = 0;
    bool m_instanceStreamBound = false;
    uint32_t m_instanceStreamsMade = 0;
    bool m_ready = false;
    bool m_prepared = false;

    // The scene.
    bool m_inScene = false;
    bool m_inDisplay = false;
    uikit::MatrixState m_matrices;
    f3dView* m_previousTarget = nullptr;
    f3dView* m_previousDepth = nullptr;
    uint32_t m_previousViewport[4] = {};
    float m_previousDepthRange[2] = {0.0f, 1.0f};
    uint32_t m_targetWidth = 0, m_targetHeight = 0;
    float m_offsetX = 0.0f, m_offsetY = 0.0f;
    float m_colourMultipliers[3] = {1.0f, 1.0f, 1.0f};
    uint32_t m_scene = 0;
    fArray<Quad> m_quads;
    uint32_t m_pending = 0;  // quads of m_quads not drawn yet, from m_quads' start

    // The pushed targets: each entry's view (one reference, or null), the frame as its values,
    // and what it replaced: the bound view as its first reference, the size and viewport saved.
    struct SavedTarget
    {
        uint32_t width = 0, height = 0;
        ClipRect viewport;
        RenderTarget* target = nullptr;  // the pushed kit target (one reference), or null
        bool depthBound = false;         // the push bound a depth view (the previous is reference 1)
        uikit::MatrixState matrices;
        uint32_t fillFlags = 0;  // the draws' flags before the push
    };
    using PushedEntry = RenderTargetEntry<f3dView, SavedTarget>;
    RenderTargetEntryArray<f3dView, SavedTarget> m_pushed;
    ClipRect m_viewport;
    bool m_drawingEnabled = false;
    void BindTarget(f3dView* view, uint32_t width, uint32_t height, const ClipRect& viewport);
    bool PushTarget(const ClipRect& frame, f3dView* view, uint32_t width, uint32_t height, f3dView* depth, RenderTarget* target,
                    bool coverage);
    // The draws' flags; the blend mode is applied again when the source's premultiplication
    // changes with them.
    void SetFillFlags(uint32_t flags);
    bool SourcePremultiplied() const { return (m_fillFlags & kFillFlagAlphaWrite) != 0; }
    uint32_t m_fillFlags = 0;
    // The target holds the colour texture's render-target view and the surface with its view.
    static void AttachTargetViews(RenderTarget* target, f3dTexture* colour, BackEndDepthStencil* depthStencil);
    // The same from any thread: at once on the render thread, else run there while the caller
    // waits. False when it could not be handed over (nothing attached).
    bool AttachOnRenderThread(RenderTarget* target, f3dTexture* colour, BackEndDepthStencil* depthStencil);
    // Held by the creations' calls into the render-buffer manager (any thread), never while
    // waiting for the render thread.
    mutable fCriticalSection m_buffersLock;
    RenderBufferManager m_buffers;
    RenderTarget* m_default = nullptr;  // the bottom of the stack, one reference
    // The default target's stencils by size, one reference each: scenes that alternate between
    // the screen and movies' own targets reuse theirs instead of making one every scene.
    static constexpr uint32_t kDefaultStencilSizes = 4;
    BackEndDepthStencil* m_defaultStencils[kDefaultStencilSizes] = {};
    uint32_t m_nextDefaultStencil = 0;
    uint32_t m_tempDepthRequests = 0;

    // The mask stack: each entry's area; the depth counts the masks pushed.
    fArray<ClipRect> m_masks;
    fArray<uint32_t> m_blendModes;
    uint32_t m_maskDepth = 0;
    uint32_t m_maskMode;
    bool m_drawingMask = false;

    fHashMap<fStringA, TextRun> m_textRuns;
    fArray<GlyphPage> m_glyphPages;
    MeshCacheParams m_meshParams;
    MeshCache* m_meshCache = nullptr;
    // The cached meshes by their runs' and vertices' hash, with the runs' own signature (both are
    // compared before one is used).
    struct HeldMesh
    {
        MeshCache::Item* item;
        uint64_t signature;
    };
    fHashMap<uint64_t, HeldMesh> m_meshItems;
    fArray<MeshRange> m_meshRanges;
    fArray<PackedRun> m_runs;
    fArray<uint8_t> m_packed;
    std::atomic<uint32_t> m_meshesMade{0};
    std::atomic<uint64_t> m_meshBytes{0};
    // Written on the render thread; GetStats may read them on any (the interface's log line).
    std::atomic<uint32_t> m_drawCalls{0}, m_meshes{0}, m_triangles{0}, m_masksPushed{0}, m_targetSwitches{0}, m_textRunsMade{0};
    std::atomic<uint32_t> m_factorsOffDraws{0}, m_alphaWriteDraws{0};
    // One draw made, counted by the variant the selector's switches chose.
    void CountDraw();
    template <typename Draw>
    void ShowMaskOnce(f3dContext& c, Draw&& draw);
    std::atomic<uint64_t> m_textBytes{0};
};
}  // namespace movies
