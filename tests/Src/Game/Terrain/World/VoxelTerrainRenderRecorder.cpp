// Applying terrain mesh updates to the recorded render side.
#include "tests/Src/Game/Terrain/World/VoxelTerrainRenderRecorder.h"

#include "kestro/src/core/world/MessagingManager.h"

#include <cstring>

namespace Game::Terrain
{
VoxelTerrainRenderRecorder::VoxelTerrainRenderRecorder(bool keepGeometry) : m_keepGeometry(keepGeometry) {}

VoxelTerrainRenderRecorder::~VoxelTerrainRenderRecorder()
{
    Detach();
    if (m_receiver)
        m_receiver->Release();
    for (auto& node : m_meshes)
        delete node.value;
}

void VoxelTerrainRenderRecorder::Attach(Messaging::Manager* messages)
{
    if (m_messages || !messages)
        return;
    const MessageTypeInfo* type = messages->FindType(VoxelTerrainUpdateMessage::kCode);
    if (!type)
        return;
    if (!m_receiver)
        m_receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
            for (Messaging::Message* m : batch)
                if (m && m->code == VoxelTerrainUpdateMessage::kCode)
                {
                    const auto* u = static_cast<const VoxelTerrainUpdateMessage*>(m);
                    if (u->update)
                        Apply(u->renderHandle, *u->update);
                }
        });
    messages->GetQueue(type->typeIndex).AddReceiver(&m_receiver, Messaging::ReceiverKind::Render);
    m_messages = messages;
}

void VoxelTerrainRenderRecorder::Detach()
{
    if (!m_messages)
        return;
    if (const MessageTypeInfo* type = m_messages->FindType(VoxelTerrainUpdateMessage::kCode))
        m_messages->GetQueue(type->typeIndex).RemoveReceiver(&m_receiver);
    m_messages = nullptr;
}

void VoxelTerrainRenderRecorder::TakeUpdate(int32_t renderHandle, VoxelTerrainMeshUpdate* update)
{
    Apply(renderHandle, *update);
    update->Release();
}

void VoxelTerrainRenderRecorder::Apply(int32_t renderHandle, const VoxelTerrainMeshUpdate& update)
{
    m_lock.Lock();
    const uint32_t handle = uint32_t(renderHandle);
    for (const VoxelTerrainNewMesh& n : update.newMeshes)
    {
        Mesh*& slot = m_meshes[fHashPair64_32{n.id, handle}];
        if (!slot)
            slot = new Mesh();
        slot->kind = n.kind;
    }
    for (const VoxelTerrainMeshEntry& e : update.meshes)
    {
        Mesh** found = m_meshes.Find(fHashPair64_32{e.id, handle});
        // Geometry for an id that was never announced has no surface to go to.
        if (!found)
            continue;
        Mesh& mesh = **found;
        const VoxelMeshBuffer* b = e.buffer;
        mesh.vertexCount = b ? b->VertexCount() : 0;
        mesh.indexCount = b ? b->IndexCount() : 0;
        mesh.boundsMin = e.boundsMin;
        mesh.boundsMax = e.boundsMax;
        if (m_keepGeometry)
        {
            mesh.positions.Resize(mesh.vertexCount * 3);
            mesh.indices.Resize(mesh.indexCount);
            if (mesh.vertexCount)
                std::memcpy(mesh.positions.Data(), b->Positions(), mesh.vertexCount * 3 * sizeof(float));
            if (mesh.indexCount)
                std::memcpy(mesh.indices.Data(), b->Indices(), mesh.indexCount * sizeof(uint16_t));
        }
    }
    for (uint64_t id : update.releasedMeshes)
    {
        const fHashPair64_32 key{id, handle};
        if (Mesh** found = m_meshes.Find(key))
        {
            delete *found;
            m_meshes.Erase(key);
        }
    }
    ++m_updates;
    m_lock.Unlock();
}

void VoxelTerrainRenderRecorder::RemoveTerrain(int32_t renderHandle)
{
    m_lock.Lock();
    fArray<fHashPair64_32> keys;
    for (const auto& node : m_meshes)
        if (int32_t(node.key.b) == renderHandle)
            keys.PushBack(node.key);
    for (const fHashPair64_32& k : keys)
    {
        delete *m_meshes.Find(k);
        m_meshes.Erase(k);
    }
    m_lock.Unlock();
}

VoxelTerrainRenderRecorder::KindTotals VoxelTerrainRenderRecorder::Totals(int32_t renderHandle, uint32_t kind) const
{
    KindTotals t;
    ForEachMesh(renderHandle, [&](uint64_t, const Mesh& m) {
        if (m.kind != kind)
            return;
        ++t.meshes;
        t.vertices += m.vertexCount;
        t.triangles += m.indexCount / 3;
    });
    return t;
}

bool VoxelTerrainRenderRecorder::Counts(int32_t renderHandle, uint64_t id, uint64_t& vertices, uint64_t& indices) const
{
    auto& lock = const_cast<fCriticalSection&>(m_lock);
    lock.Lock();
    Mesh* const* found = m_meshes.Find(fHashPair64_32{id, uint32_t(renderHandle)});
    if (found)
    {
        vertices = (*found)->vertexCount;
        indices = (*found)->indexCount;
    }
    lock.Unlock();
    return found != nullptr;
}

uint64_t VoxelTerrainRenderRecorder::MeshCount(int32_t renderHandle) const
{
    uint64_t n = 0;
    ForEachMesh(renderHandle, [&](uint64_t, const Mesh&) { ++n; });
    return n;
}
} // namespace Game::Terrain
