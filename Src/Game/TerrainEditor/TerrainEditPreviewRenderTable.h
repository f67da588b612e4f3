// The render side of terrain edit previews: one node per terrain editor row, fed by 'tepu'
// messages on the Render receiver kind. A node keeps a vertex and an index buffer on the device
// (the table's, else the program's) that grow in steps of 128 elements and never shrink, and the
// material its editor names, found through the material library in the entity's asset package.
// Each frame the render side collects a draw per view for every shown preview, as the terrain's
// surfaces are drawn: on the scene graph back end's view slot. Without a device a node keeps only
// what it would draw and gives no draws (one log line says so).
// Threading: rows are added and removed on the game side and messages arrive on the render side;
// every entry point takes the table's lock.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>

class World;
class fMaterial;
class fMaterialLibrary;
class fRenderDrawConstants;
class SceneGraphBackend;
struct SceneViewInfo;
class f3dBuffer;
class f3dContext;
class f3dDevice;
class f3dInputLayout;

namespace Messaging
{
class Manager;
class MessageReceiver;
}

namespace Game::Terrain
{
class TerrainEditPreviewUpdateMessage;
class VoxelTerrainMaterialSource;

// One preview's draw in one view.
struct TerrainEditPreviewDraw
{
    int32_t handle;
    uint32_t view;           // index in the view list
    fMaterial* material;     // the node's: valid while the node lives
    uint32_t triangles;
};

class TerrainEditPreviewDrawSink
{
public:
    virtual void Submit(const TerrainEditPreviewDraw& draw) = 0;

protected:
    ~TerrainEditPreviewDrawSink() = default;
};

class TerrainEditPreviewRenderTable
{
public:
    // 20 bytes a vertex: position (3 floats), packed normal, packed colour.
    static constexpr uint32_t kVertexStride = 20;
    static constexpr uint32_t kCapacityStep = 128;

    // device: where the buffers go (one reference held); null: the program's device, taken on the
    // render side at the first upload (none there keeps counts only). materials: where a row's
    // material is found (outlives the table); null: the world's (SetWorld), else an unresolved
    // reference. library: null for the material system's.
    explicit TerrainEditPreviewRenderTable(f3dDevice* device = nullptr, VoxelTerrainMaterialSource* materials = nullptr,
                                           fMaterialLibrary* library = nullptr);
    ~TerrainEditPreviewRenderTable();
    TerrainEditPreviewRenderTable(const TerrainEditPreviewRenderTable&) = delete;
    TerrainEditPreviewRenderTable& operator=(const TerrainEditPreviewRenderTable&) = delete;

    // Receives the world's 'tepu' messages on the Render kind until Detach (or destruction).
    void Attach(Messaging::Manager* messages);
    void Detach();

    // The world whose asset packages hold the rows' materials (null: none).
    void SetWorld(World* world);
    // The back end whose row flags and view slot drive the draws (null: detached).
    void AttachBackend(SceneGraphBackend* backend);

    // A row's node with its material, named by the entity's editor; a handle already present is
    // left as it is.
    void AddRow(int32_t handle, const char* materialName, EntityID entity = 0);
    void RemoveRow(int32_t handle);
    // Every node goes.
    void Clear();
    // Every node goes, and the device and its layout are let go (a later upload takes the
    // program's device again): before the renderer shuts down.
    void ReleaseRenderResources();

    // The receiver's work: each message's geometry goes to its row's node (none: dropped).
    void Apply(const TerrainEditPreviewUpdateMessage& message);

    // Render side: for each node whose row state (& 3) is 1 (rows: the back end's row flags; null:
    // every node shown) and that has triangles, buffers and a material, one draw to every view
    // that is not excluded (view flag 0x100, settings flag 0x20). The number of draws; none without
    // a device (logged once).
    uint32_t CollectDraws(const SceneViewInfo* views, uint32_t count, const SceneGraphBackend* rows,
                          TerrainEditPreviewDrawSink& sink);
    // The per-draw constants of a preview: the fourth lanes of the first two vectors are the bits
    // 0x40008102 (255/127) and -1.0, applied.
    static void PrepareDraw(fRenderDrawConstants& draw);
    // The draws and their triangles of the last collection over the back end's views.
    uint64_t LastFrameDraws() const { return m_lastDraws.load(std::memory_order_relaxed); }
    uint64_t LastFrameTriangles() const { return m_lastTriangles.load(std::memory_order_relaxed); }

    struct NodeState
    {
        fStringA material;
        fMaterial* drawMaterial = nullptr;  // not counted: valid while the node lives
        uint32_t triangles = 0;
        uint32_t vertexCapacity = 0;  // elements of the vertex buffer (0: none)
        uint32_t indexCapacity = 0;
        uint64_t uploads = 0;
        f3dBuffer* vertexBuffer = nullptr;  // not counted: valid while the node lives
        f3dBuffer* indexBuffer = nullptr;
    };
    bool GetNode(int32_t handle, NodeState& out) const;
    uint64_t NodeCount() const;
    // Triangles shown, over every node.
    uint64_t TotalTriangles() const { return Totals().triangles; }
    // Messages with geometry applied, over every node.
    uint64_t TotalUploads() const { return Totals().uploads; }
    // Nodes that draw (triangles on the device with a material), and their triangles.
    uint64_t DrawableNodes() const { return Totals().drawable; }
    uint64_t DrawableTriangles() const { return Totals().drawableTriangles; }
    // The node's geometry bound on stream 0 and drawn indexed; false (nothing drawn) for a node
    // without triangles or without buffers.
    bool Draw(int32_t handle, f3dContext* context) const;

private:
    struct Node;
    class ViewSlot;
    struct Sums
    {
        uint64_t triangles = 0;
        uint64_t uploads = 0;
        uint64_t drawable = 0;
        uint64_t drawableTriangles = 0;
    };
    Sums Totals() const;
    static bool NodeDraws(const Node& node);
    // Render side: the device and its layout, and the node's material from the library.
    void PrepareDeviceLocked();
    void ResolveMaterialLocked(Node& node);
    void Upload(Node& node, const TerrainEditPreviewUpdateMessage& message);
    void DestroyNode(Node* node);

    f3dDevice* m_device;
    f3dInputLayout* m_layout = nullptr;
    VoxelTerrainMaterialSource* m_materials;
    std::unique_ptr<VoxelTerrainMaterialSource> m_worldMaterials;
    fMaterialLibrary* m_library;
    bool m_noDeviceLogged = false;
    std::atomic<uint64_t> m_lastDraws{0};
    std::atomic<uint64_t> m_lastTriangles{0};
    SceneGraphBackend* m_backend = nullptr;
    std::unique_ptr<ViewSlot> m_viewSlot;
    mutable fCriticalSection m_lock;
    fHashMap<int32_t, Node*> m_nodes;
    Messaging::Manager* m_messages = nullptr;
    Messaging::MessageReceiver* m_receiver = nullptr;
};
} // namespace Game::Terrain
