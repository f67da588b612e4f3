// The terrain tests' render side: a 'vtum' receiver on the Render thread kind (or the mesh
// manager's update sink) that keeps, per terrain render handle, each mesh's kind, counts and bounds
// (and, when asked, a copy of its geometry), as the render listener keeps its surfaces. Updates
// are applied new ids first, then the geometry, then the releases. Threading: every entry point
// takes the recorder's lock; the message owns the update, the recorder copies what it keeps.
#pragma once

#include "Src/Game/Terrain/World/VoxelTerrainMeshManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainRenderSide.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

namespace Messaging
{
class Manager;
class MessageReceiver;
}

namespace Game::Terrain
{
class VoxelTerrainRenderRecorder final : public VoxelTerrainUpdateSink, public VoxelTerrainRenderSide
{
public:
    struct Mesh
    {
        uint32_t kind = 0;
        uint64_t vertexCount = 0;
        uint64_t indexCount = 0;
        fVector4 boundsMin;
        fVector4 boundsMax;
        fArray<float> positions;  // kept only with KeepGeometry
        fArray<uint16_t> indices;
    };
    using KindTotals = VoxelTerrainKindTotals;

    explicit VoxelTerrainRenderRecorder(bool keepGeometry = false);
    ~VoxelTerrainRenderRecorder() override;
    VoxelTerrainRenderRecorder(const VoxelTerrainRenderRecorder&) = delete;
    VoxelTerrainRenderRecorder& operator=(const VoxelTerrainRenderRecorder&) = delete;

    // Receives the world's 'vtum' messages until Detach (or destruction).
    void Attach(Messaging::Manager* messages) override;
    void Detach() override;

    void TakeUpdate(int32_t renderHandle, VoxelTerrainMeshUpdate* update) override;
    void Apply(int32_t renderHandle, const VoxelTerrainMeshUpdate& update);
    // Meshes are kept per handle whether or not its terrain was announced.
    void AddTerrain(int32_t, EntityID, const VoxelTerrainSpec&) override {}
    // A terrain left the render-side table: its meshes go.
    void RemoveTerrain(int32_t renderHandle) override;

    KindTotals Totals(int32_t renderHandle, uint32_t kind) const override;
    uint64_t MeshCount(int32_t renderHandle) const;
    bool Counts(int32_t renderHandle, uint64_t id, uint64_t& vertices, uint64_t& indices) const override;
    uint64_t UpdatesApplied() const { return m_updates; }
    // Calls f(id, mesh) for every mesh of the handle, under the lock.
    template <typename F>
    void ForEachMesh(int32_t renderHandle, F&& f) const
    {
        const_cast<fCriticalSection&>(m_lock).Lock();
        for (const auto& node : m_meshes)
            if (int32_t(node.key.b) == renderHandle)
                f(node.key.a, *node.value);
        const_cast<fCriticalSection&>(m_lock).Unlock();
    }

private:
    bool m_keepGeometry;
    fCriticalSection m_lock;
    fHashMap<fHashPair64_32, Mesh*> m_meshes;  // {mesh id, render handle}
    uint64_t m_updates = 0;
    Messaging::Manager* m_messages = nullptr;
    Messaging::MessageReceiver* m_receiver = nullptr;
};
} // namespace Game::Terrain
