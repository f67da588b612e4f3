// The editor overlay of a main view: placement grids and vertical guide lines with height marks,
// kept as overlay objects by 32-bit id. Each object turns its description into flat quads, thick
// lines and disc points in the node's three shared lists, in object space with the index of its
// transform; the lists become one vertex and one 16-bit index buffer per kind, so a kind holds at
// most 16384 primitives (more are refused). Geometry is rebuilt only when an object is dirty or
// one was removed; transforms are uploaded at every execution. The object operations run where
// the render side applies the grid messages, the walks on the render thread, never at once.
#pragma once

#include "render/core/fRenderParameterObject.h"
#include "render/core/scene/fRenderNode.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class GridMessage;
class f3dBuffer;
class f3dContext;
class f3dDevice;
class f3dInputLayout;
class f3dTexture;
class f3dxEffect;
class f3dxEffectPool;
struct f3dxEffectParam;
class fRenderGrid;
class fRenderTargetPool;

// An object's placement: orientation quaternion (x, y, z, w) and position.
struct OverlayTransform
{
    float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float position[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct OverlayPlane
{
    uint32_t transformIndex;
    float corners[4][4];
    float colours[4][4];
};

struct OverlayLine
{
    uint32_t transformIndex;
    float start[4];
    float end[4];
    float startColour[4];
    float endColour[4];
    float thickness;  // half-width in world units
};

struct OverlayPoint
{
    uint32_t transformIndex;
    float position[4];
    float colour[4];
    float size;
};

#pragma pack(push, 4)
struct OverlayPlaneVertex
{
    float position[4];
    float colour[4];
    uint32_t transformId;
};
struct OverlayLineVertex
{
    float position[4];
    float normal[3];
    float direction;
    float colour[4];
    float thickness;
    uint32_t transformId;
};
struct OverlayPointVertex
{
    float position[4];
    float colour[4];
    float texcoord[2];
    float size;
    uint32_t transformId;
};
#pragma pack(pop)
static_assert(sizeof(OverlayPlaneVertex) == 36 && sizeof(OverlayLineVertex) == 56 && sizeof(OverlayPointVertex) == 48,
              "the overlay's vertex strides");

class OverlayObject
{
public:
    OverlayObject(fRenderGrid* node, uint32_t id, const OverlayTransform& transform)
        : node(node), id(id), transform(transform)
    {
    }
    virtual ~OverlayObject() = default;
    // Appends the object's primitives to the node's lists.
    virtual void Build() = 0;

    fRenderGrid* node;
    uint8_t dirty = 1;
    uint32_t id;
    OverlayTransform transform;
};

// A rectangle of cells on the object's transform, optionally raised to a working height with
// vertical edges, level marks at every cell height and short level ticks at the corners.
class OverlayGrid final : public OverlayObject
{
public:
    using OverlayObject::OverlayObject;
    void Build() override;

    float cellSize[4] = {};
    float height = 0.0f;
    uint32_t countZ = 0;
    uint32_t countX = 0;
    uint8_t levelTicks = 0;
    // Recomputed at every build: base B0..B3 at y = 0, top T0..T3 at the height.
    float base[4][4] = {};
    float top[4][4] = {};
};

// Columns from a foot to a head with height marks every `spacing`, fills and level lines between
// neighbouring columns.
class OverlayVerticalLines final : public OverlayObject
{
public:
    using OverlayObject::OverlayObject;
    void Build() override;

    float spacing = 0.0f;
    // Per column: the head (x, y, z, drawn when w != 0) and (footY, opacity, -, -).
    std::vector<float> positions;
    std::vector<float> values;
    uint64_t count = 0;
};

// One entry of the overlay's debug tweak panel: its label, its editor tag (empty for none) and its
// entry code, the parameter's key with the component in the high 16 bits.
struct OverlayTweakEntry
{
    const char* label;
    const char* tag;
    uint32_t code;
};

class fRenderGrid final : public fRenderNode, public fRenderParameterObject
{
public:
    enum Parameter : uint32_t
    {
        kFillColour,
        kLineColour,
        kHorizontalLineColour,
        kEdgeColour,
        kPointColour,
        kOcclusionTint,
        kOcclusionFalloff,
        kParameterCount,
    };
    static constexpr uint32_t kMaxPrimitives = 16384;  // per kind: 65536 vertices of 16-bit indices

    fRenderGrid();
    ~fRenderGrid() override;

    void RegisterParameters() override;
    // The tweak description, which no panel consumes: built and discarded. The overlay's object
    // keeps no display name and has no "Dump Parameters" entry.
    void DumpParameters() override;
    // Its entries in registration order: four per colour ("X".."W", tagged with the editor's
    // colour fields), one for the occlusion falloff.
    void CollectTweakEntries(std::vector<OverlayTweakEntry>* entries) const;
    // The parameter's value (colours as RGBA; the falloff in x).
    void ParameterValue(Parameter p, float out[4]) const;

    // One grid message's command. Update and remove of an id the node does not hold change nothing.
    void Apply(const GridMessage& message);
    void CreateGrid(uint32_t id, const OverlayTransform& t, const float cellSize[4], float height, uint32_t countZ,
                    uint32_t countX, uint8_t levelTicks);
    void UpdateGrid(uint32_t id, const OverlayTransform& t, const float cellSize[4], float height, uint32_t countZ,
                    uint32_t countX, uint8_t levelTicks);
    void CreateVerticalLines(uint32_t id, const OverlayTransform& t, float spacing, const float* positions,
                             const float* values, uint64_t count);
    void UpdateVerticalLines(uint32_t id, const OverlayTransform& t, float spacing, const float* positions,
                             const float* values, uint64_t count);
    void RemoveObject(uint32_t id);

    // The builders' appends; false when the kind is full or the id unknown.
    bool AppendPlane(uint32_t id, const float corners[4][4], const float colours[4][4]);
    bool AppendLine(uint32_t id, const float start[4], const float end[4], const float startColour[4],
                    const float endColour[4], float thickness);
    bool AppendPoint(uint32_t id, const float position[4], const float colour[4], float size);
    bool PointsFull() const { return m_points.size() >= kMaxPrimitives; }
    bool LinesFull() const { return m_lines.size() >= kMaxPrimitives; }

    // OnBeginRender: every object's dirty flag is read and cleared; any set (or a removal) rebuilds.
    void OnBeginRender() override;
    void UpdateIfDirty();
    // Uploads the transforms (the rows the vertex shaders read) and, in a view with the effect,
    // draws the six passes into the targets the view bound, with the view's camera.
    void Execute(fRenderContext* context) override;

    const std::vector<OverlayPlane>& Planes() const { return m_planes; }
    const std::vector<OverlayLine>& Lines() const { return m_lines; }
    const std::vector<OverlayPoint>& Points() const { return m_points; }
    const std::vector<OverlayPlaneVertex>& PlaneVertices() const { return m_planeVertices; }
    const std::vector<OverlayLineVertex>& LineVertices() const { return m_lineVertices; }
    const std::vector<OverlayPointVertex>& PointVertices() const { return m_pointVertices; }
    // Six indices per primitive: b, b+1, b+2, b, b+2, b+3 with b = 4 x the primitive.
    static void Indices(uint32_t primitives, std::vector<uint16_t>& out);
    const std::vector<OverlayTransform>& Transforms() const { return m_transforms; }
    // Four rows per object, the transposed matrix: world = (row0 . p, row1 . p, row2 . p, row3 . p).
    const std::vector<float>& TransformRows() const { return m_rows; }
    uint64_t ObjectCount() const { return m_objects.size(); }
    const OverlayObject* FindObject(uint32_t id) const;
    int64_t TransformIndex(uint32_t id) const;
    uint64_t Rebuilds() const { return m_rebuilds; }
    // The objects and the planes, lines and points as of the last rebuild, readable from any
    // thread (the park's effects line).
    std::atomic<uint32_t> publishedObjects{0};
    std::atomic<uint32_t> publishedPrimitives[3] = {};
    uint64_t Refused() const { return m_refused; }

    // The device buffers. With a device, each execution with objects uploads the transform rows
    // (one 64-byte element per object) and, after a rebuild, every kind's vertices and indices; a
    // kind's buffers are remade only when its count changes. Without objects nothing is touched.
    // A failed creation leaves that kind (or the transforms) without buffers: it is not drawn.
    enum Kind : uint32_t
    {
        kPlanes,
        kLines,
        kPoints,
        kKindCount,
    };
    // The device the buffers are made on and the effect pool its effect "fRenderGrid" loads into
    // (with the nine parameters and the three layouts); without a pool, or when the effect does
    // not load, the node keeps its buffers but draws nothing.
    void SetDevice(f3dDevice* device, f3dxEffectPool* pool = nullptr);
    bool HasEffect() const { return m_effect != nullptr; }
    // What one execution draws with: the camera (matrices as row vectors), the colour target's
    // texel size and the view's linear depth (its first channel).
    struct Frame
    {
        float viewProjection[16];
        float view[16];
        float cameraPosition[3];
        float cameraForward[3];
        float texelSize[2];
        f3dTexture* linearDepth = nullptr;
    };
    // Per kind with buffers, planes, lines and points in this order: its plain pass, then its
    // occluded pass, into the targets the caller bound (the occluded passes draw only where the
    // depth-stencil's bit 0 is set). The draws issued: none without the effect or objects.
    uint32_t Draw(f3dContext* context, const Frame& frame);
    // The view's linear depth target, by name in the view's target pool (the view sets it when it
    // builds its frame graph; without it the occluded passes read no depth).
    void SetLinearDepth(fRenderTargetPool* pool, const SymbolHandle& name)
    {
        m_depthPool = pool;
        m_depthName = name;
    }
    // The draws issued by the executions so far.
    uint64_t ExecutedDraws() const { return m_executedDraws; }
    f3dBuffer* TransformBuffer() const { return m_transformBuffer; }
    bool HasBuffers(Kind kind) const { return m_gpu[kind].vertices && m_gpu[kind].indices; }
    // Binds the kind's vertex buffer (with the layout) and index buffer and draws all its
    // primitives as triangles with whatever the caller applied; false when it has no buffers.
    bool DrawKind(f3dContext* context, Kind kind, f3dInputLayout* layout) const;

private:
    OverlayObject* Find(uint32_t id);
    void AddObject(std::unique_ptr<OverlayObject> object);
    void RebuildGeometry();

    std::vector<OverlayTransform> m_transforms;
    std::vector<OverlayPlane> m_planes;
    std::vector<OverlayLine> m_lines;
    std::vector<OverlayPoint> m_points;
    // Objects in insertion order, the same order as the transforms.
    std::vector<std::unique_ptr<OverlayObject>> m_objects;
    std::unordered_map<uint32_t, uint32_t> m_index;
    std::vector<OverlayPlaneVertex> m_planeVertices;
    std::vector<OverlayLineVertex> m_lineVertices;
    std::vector<OverlayPointVertex> m_pointVertices;
    std::vector<float> m_rows;
    bool m_removalPending = false;
    uint64_t m_rebuilds = 0;
    uint64_t m_refused = 0;

    struct KindBuffers
    {
        f3dBuffer* vertices = nullptr;
        f3dBuffer* indices = nullptr;
        uint32_t primitives = 0;
    };
    void UploadBuffers();
    void UploadKind(Kind kind, const void* vertices, uint32_t primitives, uint16_t stride);
    f3dDevice* m_device = nullptr;
    f3dxEffectPool* m_pool = nullptr;
    f3dxEffect* m_effect = nullptr;
    fRenderTargetPool* m_depthPool = nullptr;
    SymbolHandle m_depthName;
    uint64_t m_executedDraws = 0;
    // g_viewProjTransform, g_viewTransform, g_occlusionTint, g_cameraPosition, g_cameraForward,
    // g_screenTexelSize, g_occlusionFalloff, g_transforms, g_normalizedDepthTexture.
    f3dxEffectParam* m_effectParameters[9] = {};
    f3dInputLayout* m_layouts[kKindCount] = {};
    KindBuffers m_gpu[kKindCount];
    f3dBuffer* m_transformBuffer = nullptr;
    bool m_geometryChanged = false;
};
