// The render side of terrain edit previews: one node per terrain editor row, fed by 'tepu'
// messages on the Render receiver kind. With a device a node keeps a vertex and an index buffer
// that grow in steps of 128 elements and never shrink, and draws them indexed; without one (the
// headless program, whose scene renderer does not draw yet) it keeps only what it would draw.
// Threading: rows are added and removed on the game side and messages arrive on the render side;
// every entry point takes the table's lock.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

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

class TerrainEditPreviewRenderTable
{
public:
    // 20 bytes a vertex: position (3 floats), packed normal, packed colour.
    static constexpr uint32_t kVertexStride = 20;
    static constexpr uint32_t kCapacityStep = 128;

    // device: where the buffers go (one reference held); null keeps counts only.
    explicit TerrainEditPreviewRenderTable(f3dDevice* device = nullptr);
    ~TerrainEditPreviewRenderTable();
    TerrainEditPreviewRenderTable(const TerrainEditPreviewRenderTable&) = delete;
    TerrainEditPreviewRenderTable& operator=(const TerrainEditPreviewRenderTable&) = delete;

    // Receives the world's 'tepu' messages on the Render kind until Detach (or destruction).
    void Attach(Messaging::Manager* messages);
    void Detach();

    // A row's node with its material; a handle already present is left as it is.
    void AddRow(int32_t handle, const char* materialName);
    void RemoveRow(int32_t handle);
    // Every node goes.
    void Clear();

    // The receiver's work: each message's geometry goes to its row's node (none: dropped).
    void Apply(const TerrainEditPreviewUpdateMessage& message);

    struct NodeState
    {
        fStringA material;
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
    // The node's geometry bound on stream 0 and drawn indexed; false (nothing drawn) for a node
    // without triangles or without buffers.
    bool Draw(int32_t handle, f3dContext* context) const;

private:
    struct Node;
    struct Sums
    {
        uint64_t triangles = 0;
        uint64_t uploads = 0;
    };
    Sums Totals() const;
    void Upload(Node& node, const TerrainEditPreviewUpdateMessage& message);
    void DestroyNode(Node* node);

    f3dDevice* m_device;
    f3dInputLayout* m_layout = nullptr;
    mutable fCriticalSection m_lock;
    fHashMap<int32_t, Node*> m_nodes;
    Messaging::Manager* m_messages = nullptr;
    Messaging::MessageReceiver* m_receiver = nullptr;
};
} // namespace Game::Terrain
