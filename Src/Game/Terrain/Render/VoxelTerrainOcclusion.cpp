// Occlusion heights: tile-aligned dirty regions, the column scan of a tile and the texel moments.
#include "Src/Game/Terrain/Render/VoxelTerrainOcclusion.h"

#include "Src/Game/Terrain/TerrainHalfFloat.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/World.h"
#include "render/views/OcclusionMessage.h"
#include "simulation/spatial/SpatialVolumeChangedMessage.h"

#include <new>

// Turns voxel terrain into a map of normalised ground heights for occlusion, sent tile by tile as
// messages. A change in the world marks tile-aligned regions dirty; a later update takes regions
// off that list, scans the voxel columns of their tiles and posts the results in tiles drawn from
// a shared pool. The manager ties one such object to each entity with a terrain, feeds it
// volume-change messages and runs its updates. Its objects lock is taken before an object's own
// dirty lock, and keeps objects alive while they are marked or updated.
KESTRO_LOG_CHANNEL(g_logTerrainOcclusion, "VoxelTerrainOcclusion");

namespace Game::Terrain
{
namespace
{
// Integer division truncates towards zero, so negative values with a remainder need one step more:
// with step 4, -5 gives quotient -1 and becomes -8, while -8 stays -8.
int32_t OcclusionFloorTo(int32_t v, int32_t step)
{
    const int32_t q = v / step;
    return (v % step != 0 && v < 0 ? q - 1 : q) * step;
}

// The mirror case: only positive values with a remainder are moved up. With step 4, 5 becomes 8
// and -5 becomes -4, which truncation already gives.
int32_t OcclusionCeilTo(int32_t v, int32_t step)
{
    const int32_t q = v / step;
    return (v % step != 0 && v > 0 ? q + 1 : q) * step;
}
} // namespace

VoxelTerrainOcclusion::VoxelTerrainOcclusion(const VoxelGrid* grid, OcclusionTilePool* pool, const VoxelTerrainOcclusionSettings& s)
    : m_grid(grid), m_pool(pool), m_settings(s)
{
    const VoxelBox& b = grid->Bounds();
    const float v = grid->VoxelSize();
    m_gridBox = b;
    m_worldMin = fVector4(float(b.min[0]) * v, float(b.min[1]) * v, float(b.min[2]) * v, 0.0f);
    // Bounds are exclusive at the top, so the last voxel is max - 1. MarkDirty expects its maximum
    // in this form, and Start passes this one to it.
    m_worldMax = fVector4(float(b.max[0] - 1) * v, float(b.max[1] - 1) * v, float(b.max[2] - 1) * v, 0.0f);
    m_heightOffset = -m_worldMin.Y();
    // Offset and scale map the lowest voxel layer to 0 and the highest to 1. With y from -64 to 64
    // and voxels of 0.5, the world runs from -32 to 31.5, so y = 63 gives (31.5 + 32) / 63.5 = 1.
    // Create demands two layers because a single one would make this divide by zero.
    m_heightScale = 1.0f / (m_worldMax.Y() - m_worldMin.Y());
    // Voxels per texel, at least 1 because Create turns smaller grids away. A grid 256 wide with
    // 128 map texels has 2 voxels a texel, and a tile of 32 texels then spans 64 voxels.
    m_texelWidth = (b.max[0] - b.min[0]) / int32_t(s.mapTexels);
    m_texelDepth = (b.max[2] - b.min[2]) / int32_t(s.mapTexels);
    m_height = b.max[1] - b.min[1];
    m_tileWidth = int32_t(s.tileTexels) * m_texelWidth;
    m_tileDepth = int32_t(s.tileTexels) * m_texelDepth;
    // Scratch space for one tile's columns, overwritten by each ComputeTile, so one object can
    // compute only one tile at a time.
    m_columnHeights.Resize(uint64_t(m_tileWidth) * uint64_t(m_tileDepth));
}

VoxelTerrainOcclusion* VoxelTerrainOcclusion::Create(const VoxelGrid* grid, OcclusionTilePool* pool,
                                                     const VoxelTerrainOcclusionSettings& settings)
{
    // The zero tests come before the remainder, which would otherwise divide by zero. The map must
    // be a whole number of tiles.
    if (!grid || !pool || settings.mapTexels == 0 || settings.tileTexels == 0 || settings.mapTexels % settings.tileTexels != 0)
        return nullptr;
    const VoxelBox& b = grid->Bounds();
    if (b.max[0] - b.min[0] < int32_t(settings.mapTexels) || b.max[2] - b.min[2] < int32_t(settings.mapTexels) ||
        b.max[1] - b.min[1] < 2)
        return nullptr;
    return new (std::nothrow) VoxelTerrainOcclusion(grid, pool, settings);
}

bool VoxelTerrainOcclusion::Start(Messaging::Manager* messages)
{
    bool posted = false;
    if (messages)
        if (auto* m = messages->Create<OcclusionMessage>(int32_t(OcclusionMessage::kTerrainBounds)))
        {
            m->boundsMin = m_worldMin;
            m->boundsMax = m_worldMax;
            messages->Post(m);
            posted = true;
        }
    // The whole terrain is queued even when no bounds message could be posted, so the first
    // updates send every region of it.
    MarkDirty(m_worldMin, m_worldMax);
    return posted;
}

void VoxelTerrainOcclusion::MarkDirty(const fVector4& worldMin, const fVector4& worldMax)
{
    // The maximum is the last changed voxel, so the cell box (one past it) is the voxels changed:
    // a change ending on a tile edge still reaches the tile beyond it.
    VoxelBox box = m_grid->WorldBoxToCellBox(fVector3(worldMin), fVector3(worldMax));
    // Tile edges lie at multiples of the tile size counted from voxel 0, not from the grid's
    // minimum.
    box.min[0] = OcclusionFloorTo(box.min[0], m_tileWidth);
    box.min[2] = OcclusionFloorTo(box.min[2], m_tileDepth);
    // The size is rounded up from the already floored minimum, so the box covers whole tiles. With
    // tiles 64 wide, cells 60 up to 65 become 0 up to 128, two tiles.
    box.max[0] = box.min[0] + OcclusionCeilTo(box.max[0] - box.min[0], m_tileWidth);
    box.max[2] = box.min[2] + OcclusionCeilTo(box.max[2] - box.min[2], m_tileDepth);
    // A change at any height can alter a column's highest solid voxel, so the full height is
    // rescanned.
    box.min[1] = m_gridBox.min[1];
    box.max[1] = m_gridBox.max[1];
    // A box off the grid still sends its tiles, all zero (the render side only lists tiles).
    m_dirtyLock.Lock();
    bool known = false;
    // Only an identical box counts as a duplicate. Boxes that merely overlap both stay, and their
    // common tiles are computed for each.
    for (const VoxelBox& r : m_dirtyRegions)
        if (r == box)
        {
            known = true;
            break;
        }
    if (!known)
        m_dirtyRegions.PushBack(box);
    m_dirtyLock.Unlock();
}

uint64_t VoxelTerrainOcclusion::DirtyRegionCount()
{
    m_dirtyLock.Lock();
    const uint64_t n = m_dirtyRegions.Count();
    m_dirtyLock.Unlock();
    return n;
}

int32_t VoxelTerrainOcclusion::TileIndexX(int32_t voxelMinX) const
{
    // Adding half the grid's width makes indices start at 0 for a grid centred on voxel 0: from
    // -128 to 128 with tiles 64 wide, -128 gives 0 and 64 gives 3.
    return ((m_gridBox.max[0] - m_gridBox.min[0]) / 2 + voxelMinX) / m_tileWidth;
}

int32_t VoxelTerrainOcclusion::TileIndexZ(int32_t voxelMinZ) const
{
    return ((m_gridBox.max[2] - m_gridBox.min[2]) / 2 + voxelMinZ) / m_tileDepth;
}

void VoxelTerrainOcclusion::ComputeTile(const VoxelBox& tile, uint32_t* texels)
{
    float* heights = m_columnHeights.Data();
    // Columns outside the grid or without a solid voxel are never written below and keep this 0,
    // the same height as ground at the lowest layer.
    for (uint64_t i = 0; i < m_columnHeights.Count(); ++i)
        heights[i] = 0.0f;
    const VoxelBox clipped = VoxelBox::Intersect(tile, m_gridBox);
    if (!clipped.IsEmpty())
    {
        const float v = m_grid->VoxelSize();
        // The highest solid sample is the column's maximum: scan from the top and stop at it.
        for (int32_t z = clipped.min[2]; z < clipped.max[2]; ++z)
            for (int32_t x = clipped.min[0]; x < clipped.max[0]; ++x)
            {
                // Indexed from the tile's corner, not the clipped one, so a tile hanging over the
                // grid's edge keeps its columns in place.
                float& column = heights[uint64_t(z - tile.min[2]) * uint64_t(m_tileWidth) + uint64_t(x - tile.min[0])];
                for (int32_t y = clipped.max[1] - 1; y >= clipped.min[1];)
                {
                    const int32_t p[3] = {x, y, z};
                    // Starts at y so that the scan still moves down by one voxel if the read
                    // reports no longer run.
                    int32_t lowest = y;
                    // A sample of zero or less is solid.
                    if (m_grid->ReadSampleRun(p, lowest) <= 0)
                    {
                        const float h = (float(y) * v + m_heightOffset) * m_heightScale;
                        if (h > column)
                            column = h;
                        break;
                    }
                    // The air above the ground is mostly whole octants of one fill.
                    y = lowest - 1;
                }
            }
    }
    const uint32_t T = m_settings.tileTexels;
    const float count = float(m_texelWidth) * float(m_texelDepth);
    for (uint32_t i = 0; i < T; ++i)
        for (uint32_t j = 0; j < T; ++j)
        {
            float sum = 0.0f, squares = 0.0f;
            for (int32_t dz = 0; dz < m_texelDepth; ++dz)
                for (int32_t dx = 0; dx < m_texelWidth; ++dx)
                {
                    const float h = heights[uint64_t(int32_t(i) * m_texelDepth + dz) * uint64_t(m_tileWidth) +
                                            uint64_t(int32_t(j) * m_texelWidth + dx)];
                    sum += h;
                    squares += h * h;
                }
            // The low 16 bits hold the mean height and the high 16 the mean of the squares, from
            // which a reader can derive the variance. Four columns of 0, 0, 1 and 1 give 0.5 and
            // 0.5, so a variance of 0.5 - 0.25 = 0.25.
            texels[j + i * T] = uint32_t(TerrainFloatToHalf(sum / count)) | (uint32_t(TerrainFloatToHalf(squares / count)) << 16);
        }
}

uint32_t VoxelTerrainOcclusion::Update(Messaging::Manager* messages, OcclusionMessage* out)
{
    m_dirtyLock.Lock();
    const bool idle = m_dirtyRegions.IsEmpty();
    m_dirtyLock.Unlock();
    // Leaves before a message is created, so a frame without changes posts nothing.
    if (idle)
        return 0;
    // With a message manager the result is posted and out is ignored; without one the tiles go
    // into the caller's out.
    OcclusionMessage* message = messages ? messages->Create<OcclusionMessage>(int32_t(OcclusionMessage::kTileUpdates)) : out;
    if (!message)
        return 0;  // the regions wait for a frame that has a message
    uint32_t sent = 0;
    for (uint32_t n = 0; n < m_settings.regionsPerFrame; ++n)
    {
        m_dirtyLock.Lock();
        if (m_dirtyRegions.IsEmpty())
        {
            m_dirtyLock.Unlock();
            break;
        }
        // The newest region goes first. It leaves the list before its voxels are read, so a change
        // marked during the scan is queued again rather than taken for a duplicate. The lock is
        // not held while tiles are computed.
        const VoxelBox region = m_dirtyRegions[m_dirtyRegions.Count() - 1];
        m_dirtyRegions.Erase(m_dirtyRegions.Count() - 1);
        m_dirtyLock.Unlock();
        // Exact division, since MarkDirty made the region whole tiles.
        const int32_t columns = (region.max[0] - region.min[0]) / m_tileWidth;
        const int32_t rows = (region.max[2] - region.min[2]) / m_tileDepth;
        for (int32_t row = 0; row < rows; ++row)
            for (int32_t column = 0; column < columns; ++column)
            {
                VoxelBox tile;
                tile.min[0] = region.min[0] + column * m_tileWidth;
                tile.min[1] = region.min[1];
                tile.min[2] = region.min[2] + row * m_tileDepth;
                tile.max[0] = tile.min[0] + m_tileWidth;
                tile.max[1] = tile.min[1] + m_height;
                tile.max[2] = tile.min[2] + m_tileDepth;
                OcclusionTile* t = m_pool->Take(TileIndexX(tile.min[0]), TileIndexZ(tile.min[2]));
                if (!t)
                    continue;
                ComputeTile(tile, t->data);
                message->tiles.PushBack(t);
                ++sent;
            }
    }
    if (messages)
        messages->Post(message);
    m_tilesSent.fetch_add(sent, std::memory_order_relaxed);
    return sent;
}

// --- the manager ---

VoxelTerrainOcclusionComponentManager::VoxelTerrainOcclusionComponentManager()
    : ComponentManagerBase(fStringA("VoxelTerrainOcclusion")), m_pool(new OcclusionTilePool())
{
}

VoxelTerrainOcclusionComponentManager::~VoxelTerrainOcclusionComponentManager()
{
    // The objects hold the pool's pointer, so they go before the pool is deleted.
    Shutdown();
    StopReceiving();
    delete m_pool;
}

void VoxelTerrainOcclusionComponentManager::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    auto* terrains = set ? dynamic_cast<VoxelTerrainComponentManager*>(FindComponentManagerByName(*set, "VoxelTerrain")) : nullptr;
    SetServices(world ? world->GetMessageManager() : nullptr, terrains);
}

void VoxelTerrainOcclusionComponentManager::SetServices(Messaging::Manager* messages, VoxelTerrainComponentManager* terrains)
{
    // Must run before m_messages is replaced, because the receiver is removed from the old
    // manager's queue through that pointer.
    StopReceiving();
    m_messages = messages;
    m_terrains = terrains;
    if (!messages)
        return;
    const MessageTypeInfo* type = messages->FindType(SpatialVolumeChangedMessage::kCode);
    if (!type)
        return;
    m_receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
        for (Messaging::Message* m : batch)
            if (m && m->code == SpatialVolumeChangedMessage::kCode)
            {
                const auto* change = static_cast<const SpatialVolumeChangedMessage*>(m);
                OnSpatialVolumeChanged(change->boundsMin, change->boundsMax, change->kind);
            }
    });
    messages->GetQueue(type->typeIndex).AddReceiver(&m_receiver, Messaging::ReceiverKind::Any);
}

void VoxelTerrainOcclusionComponentManager::StopReceiving()
{
    // Makes repeated calls harmless, as when services are set again or the destructor follows.
    if (!m_receiver)
        return;
    if (m_messages)
        if (const MessageTypeInfo* type = m_messages->FindType(SpatialVolumeChangedMessage::kCode))
            m_messages->GetQueue(type->typeIndex).RemoveReceiver(&m_receiver);
    m_receiver->Release();
    m_receiver = nullptr;
}

void VoxelTerrainOcclusionComponentManager::Shutdown()
{
    m_objectsLock.Lock();
    for (auto& node : m_objects)
        delete node.value;
    m_objects.Clear();
    m_objectsLock.Unlock();
}

bool VoxelTerrainOcclusionComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    // Stops at the first failure; rows added before it keep their components.
    for (const auto& row : batch)
        if (!AddComponent(row.entity, error))
            return false;
    return true;
}

bool VoxelTerrainOcclusionComponentManager::AddComponent(EntityID entity, fStringA* error)
{
    m_objectsLock.Lock();
    const bool known = m_objects.Contains(entity);
    m_objectsLock.Unlock();
    if (known)
    {
        if (error)
            *error = fStringA("Entity already has a VoxelTerrainOcclusion component.");
        return false;
    }
    // The terrain component must already be on the entity with its grid made, because the
    // occlusion object takes its sizes from that grid.
    VoxelTerrainObject* terrain = m_terrains ? m_terrains->GetVoxelTerrain(entity) : nullptr;
    const VoxelGrid* grid = terrain ? terrain->Grid() : nullptr;
    if (!grid)
    {
        if (error)
            *error = fStringA("VoxelTerrainOcclusion needs a VoxelTerrain with a grid on the same entity.");
        return false;
    }
    VoxelTerrainOcclusion* object = VoxelTerrainOcclusion::Create(grid, m_pool, m_settings);
    if (!object)
    {
        const VoxelBox& b = grid->Bounds();
        fLogError(g_logTerrainOcclusion, "VoxelTerrainOcclusion",
                  "terrain of entity %llu is %d x %d voxels: occlusion heights need at least %u on both sides",
                  (unsigned long long)entity, b.max[0] - b.min[0], b.max[2] - b.min[2], m_settings.mapTexels);
        if (error)
            *error = fStringA("VoxelTerrainOcclusion needs a terrain at least 128 voxels wide and deep.");
        return false;
    }
    m_objectsLock.Lock();
    m_objects.Insert(entity, object);
    m_objectsLock.Unlock();
    // Runs after the insert and outside the objects lock. Until it marks the terrain dirty, an
    // update finds nothing to send unless a volume change came first.
    object->Start(m_messages);
    return true;
}

void VoxelTerrainOcclusionComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    m_objectsLock.Lock();
    for (EntityID entity : entities)
        if (VoxelTerrainOcclusion** found = m_objects.Find(entity))
        {
            delete *found;
            m_objects.Erase(entity);
        }
    m_objectsLock.Unlock();
}

VoxelTerrainOcclusion* VoxelTerrainOcclusionComponentManager::Find(EntityID entity) const
{
    VoxelTerrainOcclusion* const* found = m_objects.Find(entity);
    return found ? *found : nullptr;
}

void VoxelTerrainOcclusionComponentManager::UpdateAll()
{
    // Held through all the scans, so components cannot be removed under an update, and volume
    // changes wait until it ends.
    m_objectsLock.Lock();
    for (auto& node : m_objects)
        m_tilesSent.fetch_add(node.value->Update(m_messages), std::memory_order_relaxed);
    m_objectsLock.Unlock();
}

void VoxelTerrainOcclusionComponentManager::OnSpatialVolumeChanged(const fVector4& worldMin, const fVector4& worldMax, int32_t kind)
{
    if (kind != 1)
        return;
    m_objectsLock.Lock();
    // Every object is marked, whichever terrain changed, as the message is not matched to an
    // entity.
    for (auto& node : m_objects)
        node.value->MarkDirty(worldMin, worldMax);
    m_objectsLock.Unlock();
}
} // namespace Game::Terrain
