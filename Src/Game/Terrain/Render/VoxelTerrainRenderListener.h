// The render side of a world's voxel terrains: one render object per terrain render handle, owning
// a terrain surface per terrain or skirt mesh id ('vtum') and a decal surface per decal mesh id
// whose material was loaded when the id arrived ('vtdu'), drawn by two surface materials per
// terrain in draw groups of at most 64 surfaces. The listener also owns the world's coarse noise
// volume while any terrain exists. Threading: the receivers and, in a world, the terrain kind's
// table handler (the apply step) run on the render side; a terrain outside a world is added and
// removed directly from the world's thread, and the park lines read the counts from any thread,
// so every entry point takes the listener's lock. A directly removed terrain's surfaces are
// destroyed on the next delivery (the render side), never on the caller's thread.
#pragma once

#include "Src/Game/Terrain/World/VoxelTerrainLifetimeRecord.h"
#include "Src/Game/Terrain/World/VoxelTerrainRenderSide.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "render/core/material/fMaterialBinders.h"
#include "render/models/SurfaceMaterial.h"

#include <atomic>
#include <cstdint>
#include <memory>

class f3dTexture;
namespace Messaging
{
class MessageReceiver;
}

namespace Game::Terrain
{
class VoxelTerrainRenderTableHandler;
class VoxelTerrainMeshUpdate;
class VoxelTerrainDecalMeshUpdate;

// The fragment materials of a terrain's entity.
class VoxelTerrainMaterialSource
{
public:
    virtual ~VoxelTerrainMaterialSource() = default;
    // The reference to the "FragmentMaterial" of that name; loaded tells whether its resource is
    // in memory now.
    virtual FragmentMaterialReference Find(EntityID entity, const char* name, bool& loaded) = 0;
    // ceil(cell size x width) of the entity's loaded "voxelskirt" of that name, or 0.
    virtual float SkirtExtent(EntityID entity, const char* skirtName) { return 0.0f; }
    // The texture of the entity's loaded "Texture" of that name, or null.
    virtual f3dTexture* FindTexture(EntityID entity, const char* name) { return nullptr; }
    // Builds the set from the named materials as the entity's resources resolve them; what the
    // set's Build returns (false: not built, try again later).
    virtual bool BuildTextureArrays(EntityID entity, fMaterialTextureArrayBinder& set, const char* const* materials,
                                    uint32_t materialCount, const char* const* parameters, uint32_t parameterCount)
    {
        return false;
    }
};

// The coarse noise volume: 32 x 32 x 32 R8G8B8A8 texels (x fastest, then y, then z) and its mip
// chain, each level made from the last by averaging 2 x 2 x 2 blocks per channel.
struct VoxelTerrainCoarseNoise
{
    static constexpr uint32_t kEdge = 32;
    static constexpr uint32_t kLevels = 6;
    // The four generators' seeds, noise 1 to 4; a texel's bytes are R = noise 3, G = noise 2,
    // B = noise 1, A = noise 4.
    static const uint32_t kSeeds[4];

    // Level l holds (32 >> l)^3 texels of four bytes.
    fArray<uint8_t> levels[kLevels];

    static void Build(VoxelTerrainCoarseNoise& out);
    // The volume texture with the whole chain, or null without a device (or when it cannot be made).
    static f3dTexture* CreateTexture(f3dDevice* device, const VoxelTerrainCoarseNoise& noise);
};

// What the skirt's materials are bound with: the coarse noise (null without a device), the
// skirt's material-mask and normals textures (null when not loaded) and "pSkirtMaskScaleOffset"
// = (1 / A, 0.5), A = 8192 unless the terrain's heights come from a loaded skirt (height source
// 2), whose extent A then is.
struct VoxelTerrainSkirtParameters
{
    f3dTexture* coarseNoise = nullptr;
    f3dTexture* materialMask = nullptr;
    f3dTexture* normals = nullptr;
    float maskScale = 1.0f / 8192.0f;
    float maskOffset = 0.5f;
};

// The terrain and skirt surfaces' parameter binder: a texture goes to its parameter only when the
// effect has it and the texture is not null; the two floats go to "pSkirtMaskScaleOffset". The
// textures are not owned: the listener keeps the coarse noise and the resources theirs while a
// surface uses the binder.
class VoxelTerrainSkirtBinder final : public fMaterialParameterBinder
{
public:
    explicit VoxelTerrainSkirtBinder(const VoxelTerrainSkirtParameters& values) : m_values(values) {}
    void Apply(f3dxEffect* effect) override;
    // True when the effect uses any of the four parameters.
    bool Supports(f3dxEffect* effect) override;
    const VoxelTerrainSkirtParameters& Values() const { return m_values; }
    // Render side, before the first surface that uses the binder is drawn.
    void SetCoarseNoise(f3dTexture* texture) { m_values.coarseNoise = texture; }

private:
    VoxelTerrainSkirtParameters m_values;
};

// The terrain surfaces' texture arrays: one set over the terrain materials' "pDiffuseArrayTexture",
// "pSpecularArrayTexture", "pCavitySmoothnessArrayTexture", "pMetalSmoothnessCavityArrayTexture"
// and "pGradHeightArrayTexture" when the terrain names at least two materials, one over the skirt
// materials' "pSkirtDiffuseArrayTexture" when the skirt names at least two, and one binder over
// both. Its parameters are fixed by the sets it has, so a pass resolves them before the arrays
// exist; the arrays are built later, on the device-owner thread outside a device frame, and bound
// from then on (Build publishes them with release order; draws read them with acquire).
class VoxelTerrainTextureArrayBinder final : public fMaterialDrawBinder
{
public:
    static const char* const kTerrainParameters[5];
    static const char* const kSkirtParameter;

    // Null when neither list names two materials: such a terrain binds no arrays.
    static VoxelTerrainTextureArrayBinder* Create(f3dDevice* device, const char* const* terrainMaterials,
                                                  uint32_t terrainCount, const char* const* skirtMaterials,
                                                  uint32_t skirtCount);
    ~VoxelTerrainTextureArrayBinder() override;

    // Render side; true once both sets are built (then it does nothing more).
    bool Build(VoxelTerrainMaterialSource& materials, EntityID entity);
    bool Built() const { return m_built.load(std::memory_order_acquire); }
    // The arrays made, over both sets.
    uint32_t ArrayCount() const;

    void Apply(f3dxEffect* effect, f3dxEffectParam* const* parameters) override;
    uint64_t GetCount() override { return m_parameters.Count(); }
    void Resolve(f3dxEffect* effect, f3dxEffectParam** parameters, uint64_t n) override;
    bool Supports(f3dxEffect* effect) override;

private:
    struct Set
    {
        fMaterialTextureArrayBinder* arrays = nullptr;
        fArray<fStringA> materials;
    };
    VoxelTerrainTextureArrayBinder() = default;
    f3dTexture* ArrayOf(const char* parameter) const;

    Set m_sets[2];  // terrain, skirt
    fArray<const char*> m_parameters;
    std::atomic<bool> m_built{false};
};

struct VoxelTerrainRenderTotals
{
    uint64_t objects = 0;
    uint64_t surfaces[2] = {};  // terrain, skirt
    uint64_t groups = 0;        // terrain and skirt draw groups
    uint64_t decalSurfaces = 0;
    uint64_t decalGroups = 0;
    uint64_t skirtTextures = 0;  // the skirts' material-mask and normals textures found
    uint64_t textureArrays = 0;  // the texture arrays built for the terrains' surfaces
    uint64_t draws = 0;          // indexed draws of the terrain, skirt and decal surfaces, last frame drawn
    // The terrains' and skirts' draws, and the decals', summed over every frame of the terrains
    // alive now.
    uint64_t terrainDrawsSum = 0;
    uint64_t decalDrawsSum = 0;
};

class VoxelTerrainRenderListener final : public VoxelTerrainRenderSide
{
public:
    static constexpr uint32_t kGroupSurfaces = 64;
    // Vertex strides of the terrain vertex (position, normal, colour) and the decal vertex
    // (position, normal, klm).
    static constexpr uint32_t kTerrainStride = 20;
    static constexpr uint32_t kDecalStride = 24;

    // The renderers are made with the description (the device and view-class table, either may be
    // null; the coarse noise and the input layouts go to the program's device when it has none);
    // materials, when given, outlive the listener; else a terrain's lifetime record's context
    // serves, and for a terrain added directly the world's resources.
    explicit VoxelTerrainRenderListener(const SurfaceMaterialDesc& renderers = {},
                                        VoxelTerrainMaterialSource* materials = nullptr);
    ~VoxelTerrainRenderListener() override;
    VoxelTerrainRenderListener(const VoxelTerrainRenderListener&) = delete;
    VoxelTerrainRenderListener& operator=(const VoxelTerrainRenderListener&) = delete;

    void Attach(Messaging::Manager* messages) override;
    void Detach() override;
    void SetWorld(World* world) override;
    void AddTerrain(int32_t renderHandle, EntityID entity, const VoxelTerrainSpec& spec) override;
    void RemoveTerrain(int32_t renderHandle) override;
    // The terrain kind's handler, linked to this listener until either goes (the backend owns the
    // handler, the terrain manager the listener) or UnlinkTableHandler.
    SceneGraphComponentHandler* CreateTableHandler() override;
    void UnlinkTableHandler() override;
    // Render side (the apply step): the terrain's render object made from its lifetime record,
    // whose context, not the world, resolves its materials from now on. The record stays the
    // caller's.
    void AddTerrainFromRecord(int32_t renderHandle, const VoxelTerrainLifetimeRecord& record);
    VoxelTerrainKindTotals Totals(int32_t renderHandle, uint32_t kind) const override;
    bool Counts(int32_t renderHandle, uint64_t id, uint64_t& vertices, uint64_t& indices) const override;

    // The receivers' work (render side), in list order; updates of handles without a render
    // object are skipped.
    void ApplyMeshUpdate(int32_t renderHandle, const VoxelTerrainMeshUpdate& update);
    void ApplyDecalUpdate(int32_t renderHandle, const VoxelTerrainDecalMeshUpdate& update);
    // Destroys the render objects of removed terrains (render side; also done by every delivery).
    void DestroyRemoved();

    VoxelTerrainRenderTotals RenderTotals() const;
    // The surface mesh of a terrain or decal mesh id (null when it has none), for inspection.
    const SurfaceMesh* TerrainSurface(int32_t renderHandle, uint64_t id) const;
    const SurfaceMesh* DecalSurface(int32_t renderHandle, uint64_t id) const;
    // The draw group a terrain or decal surface sits in: its index in the object's list, or -1.
    int32_t SurfaceGroupIndex(int32_t renderHandle, uint64_t id, bool decal) const;
    VoxelTerrainSkirtParameters SkirtParameters(int32_t renderHandle) const;
    // The terrain's texture-array binder (null: none, or no device yet), for inspection.
    const VoxelTerrainTextureArrayBinder* TextureArrays(int32_t renderHandle) const;
    // The materials, skirts and textures of the world's entities as their asset packages (else the
    // world's resources) resolve them; other render sides of the terrain use it too.
    static std::unique_ptr<VoxelTerrainMaterialSource> WorldMaterialSource(World* world);
    // The coarse noise while a terrain (or a removed terrain's surfaces) exists, else null.
    const VoxelTerrainCoarseNoise* CoarseNoise() const { return m_coarseNoise.get(); }
    f3dTexture* CoarseNoiseTexture() const { return m_coarseNoiseTexture; }

private:
    friend class VoxelTerrainRenderTableHandler;
    class RenderObject;
    class WorldMaterials;
    class ContextMaterials;
    RenderObject* FindObject(int32_t renderHandle) const;
    // The test's source, else the object's record context, else the world's.
    VoxelTerrainMaterialSource* MaterialsOf(const RenderObject& object) const;
    // `record` is null for a terrain added directly.
    void AddTerrainLocked(int32_t renderHandle, const VoxelTerrainRenderSpec& spec, const VoxelTerrainLifetimeRecord* record);
    // Render side: the coarse noise texture and the object's input layouts, made on the
    // description's device (else the program's) before its first surface.
    void PrepareDeviceLocked(RenderObject& object);
    void DestroyRemovedLocked();

    SurfaceMaterialDesc m_desc;
    VoxelTerrainMaterialSource* m_materials;
    std::unique_ptr<WorldMaterials> m_worldMaterials;
    mutable fCriticalSection m_lock;
    fHashMap<int32_t, RenderObject*> m_objects;
    fArray<RenderObject*> m_removed;
    std::unique_ptr<VoxelTerrainCoarseNoise> m_coarseNoise;
    f3dTexture* m_coarseNoiseTexture = nullptr;
    Messaging::Manager* m_messages = nullptr;
    Messaging::MessageReceiver* m_meshReceiver = nullptr;
    Messaging::MessageReceiver* m_decalReceiver = nullptr;
    // World's thread only (made, linked and unlinked there; the apply step does not change it).
    VoxelTerrainRenderTableHandler* m_tableHandler = nullptr;
};
} // namespace Game::Terrain
