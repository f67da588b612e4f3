// The terrains' render objects: surfaces made and filled from the terrain's mesh and decal
// updates, draw groups of 64, the coarse noise volume and the skirt's parameters.
#include "Src/Game/Terrain/Render/VoxelTerrainRenderListener.h"

#include "Src/Game/Terrain/Render/VoxelTerrainRenderTableHandler.h"

#include "Src/Game/Terrain/World/VoxelTerrainDecalMeshManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainMeshManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainObject.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/VoxelSkirtResourceType.h"
#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/streaming/AssetPackage.h"
#include "kestro/src/core/streaming/AssetPackageProvider.h"
#include "kestro/src/core/worlds/World.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"
#include "render/device/f3dStateDescs.h"
#include "render/device/f3dSurface.h"
#include "render/device/TextureResource.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectFormat.h"
#include "render/noise/fRenderNoise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Game::Terrain
{
namespace
{
// Looks the name up in the format table and returns its index as the format number. A name that is
// not in the table gives 0, the same value as a match on the first entry.
uint32_t TerrainRenderFormat(const char* name)
{
    for (int32_t f = 0; f < kf3dFormatCount; ++f)
        if (std::strcmp(f3dFormatNames[f], name) == 0)
            return uint32_t(f);
    return 0;
}

// A receiver of one update message type: removed terrains go first, then each message's update is
// applied in list order.
template <typename M, typename F>
Messaging::MessageReceiver* TerrainUpdateReceiver(VoxelTerrainRenderListener* listener, F apply)
{
    // The receiver holds the listener as a plain pointer, so the listener has to detach before it
    // dies. DestroyRemoved takes and drops the listener's lock by itself, and each apply locks
    // again, so the lock must not be held around this body. Messages of another code, and those
    // with a null update, are passed over.
    return Messaging::MakeReceiver([listener, apply](const Messaging::MessageBatch& batch) {
        listener->DestroyRemoved();
        for (Messaging::Message* m : batch)
            if (m && m->code == M::kCode)
                if (const auto* u = static_cast<const M*>(m); u->update)
                    apply(u->renderHandle, *u->update);
    });
}

FragmentMaterialReference UnsetTerrainMaterial()
{
    return FragmentMaterialReference(ResourceReference("", 0u));
}
} // namespace

// One seed for each generator in Build. The generators' other arguments are equal, so the seeds
// alone make the four colour channels differ.
const uint32_t VoxelTerrainCoarseNoise::kSeeds[4] = {270369u, 67634689u, 2647435461u, 307599695u};

// Fills level 0 from the four noise generators, then makes each smaller level from the one before
// it by averaging blocks of 2 x 2 x 2 texels. The levels must be built in this order, since each
// reads the finished bytes of the last. Nothing here touches the device; CreateTexture uploads the
// result later.
void VoxelTerrainCoarseNoise::Build(VoxelTerrainCoarseNoise& out)
{
    const fRenderNoise3D noise[4] = {{kSeeds[0], 4.0f, 0.9f}, {kSeeds[1], 4.0f, 0.9f}, {kSeeds[2], 4.0f, 0.9f},
                                     {kSeeds[3], 4.0f, 0.9f}};
    // Byte lane of each generator: noise 1 is B, noise 2 G, noise 3 R, noise 4 A.
    static const uint32_t kLane[4] = {2, 1, 0, 3};
    fArray<uint8_t>& top = out.levels[0];
    // Texels are four bytes, packed without padding, with x running fastest, then y, then z.
    // CreateTexture relies on this layout when it copies whole rows.
    top.Resize(uint64_t(kEdge) * kEdge * kEdge * 4);
    for (uint32_t z = 0; z < kEdge; ++z)
        for (uint32_t y = 0; y < kEdge; ++y)
            for (uint32_t x = 0; x < kEdge; ++x)
            {
                uint8_t* texel = &top[((uint64_t(z) * kEdge + y) * kEdge + x) * 4];
                for (int n = 0; n < 4; ++n)
                {
                    // The half offsets sample at the texel centre. Dividing by the total amplitude
                    // scales the sum of the noise back towards -1..1, whatever the generator's
                    // settings are.
                    const float v = noise[n].Evaluate(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f) / noise[n].GetTotalAmplitude();
                    // Maps -1..1 to 0..1 and clamps what falls outside, since converting an
                    // out-of-range float to a byte is undefined. The conversion below truncates:
                    // noise 0 gives 0.5, then 127.5, and is stored as 127.
                    const float unit = std::min(1.0f, std::max(0.0f, v * 0.5f + 0.5f));
                    texel[kLane[n]] = uint8_t(unit * 255.0f);
                }
            }
    for (uint32_t l = 1; l < kLevels; ++l)
    {
        // `last` is the edge of the level being read. It equals kEdge >> (l - 1) only while the
        // edge halves evenly, so kEdge must be divisible by two at each step down to the last
        // level.
        const uint32_t edge = kEdge >> l, last = edge * 2;
        const fArray<uint8_t>& from = out.levels[l - 1];
        fArray<uint8_t>& to = out.levels[l];
        to.Resize(uint64_t(edge) * edge * edge * 4);
        for (uint32_t z = 0; z < edge; ++z)
            for (uint32_t y = 0; y < edge; ++y)
                for (uint32_t x = 0; x < edge; ++x)
                    for (uint32_t c = 0; c < 4; ++c)
                    {
                        float sum = 0.0f;
                        for (uint32_t k = 0; k < 8; ++k)
                        {
                            // The three bits of k choose the corner of the 2 x 2 x 2 block: bit 0
                            // steps x, bit 1 steps y and bit 2 steps z. For k = 5 (binary 101) the
                            // source is (2x + 1, 2y, 2z + 1).
                            const uint32_t sx = 2 * x + (k & 1), sy = 2 * y + ((k >> 1) & 1), sz = 2 * z + (k >> 2);
                            sum += float(from[((uint64_t(sz) * last + sy) * last + sx) * 4 + c]) / 255.0f;
                        }
                        // The factor 0.125 turns the sum of eight into a mean, truncated to a
                        // byte. Four source texels of 255 and four of 0 sum to 4.0, which gives
                        // 127.5 and is stored as 127.
                        to[((uint64_t(z) * edge + y) * edge + x) * 4 + c] = uint8_t(sum * 0.125f * 255.0f);
                    }
    }
}

// Makes the volume texture and copies the prepared levels into it. The result is null without a
// device or when creation fails; otherwise the caller holds a reference and must release it.
f3dTexture* VoxelTerrainCoarseNoise::CreateTexture(f3dDevice* device, const VoxelTerrainCoarseNoise& noise)
{
    if (!device)
        return nullptr;
    f3dTexture* texture =
        device->CreateTexture3D(uint8_t(TerrainRenderFormat("R8G8B8A8un_In32")), kEdge, kEdge, kEdge, 0, 0);
    if (!texture)
        return nullptr;
    // The texture may have fewer mip levels than the noise, so the loop stops at the smaller
    // count. A level whose surface cannot be had or locked is skipped and the others are still
    // filled.
    for (uint32_t l = 0; l < kLevels && l < texture->MipCount(); ++l)
    {
        f3dSurface* surface = texture->GetSurface(uint8_t(l));
        if (!surface)
            continue;
        const f3dLockedRect rect = surface->Lock();
        if (!rect.data)
        {
            // The surface reference taken for this level has to be given back on this path too;
            // Unlock is left out because the lock gave no data.
            surface->Release();
            continue;
        }
        const uint32_t edge = kEdge >> l;
        // Rows are copied one by one because the locked memory may have padding: rowPitch steps
        // between rows and depthPitch between slices, while the source is tightly packed at edge *
        // 4 bytes a row.
        for (uint32_t z = 0; z < edge; ++z)
            for (uint32_t y = 0; y < edge; ++y)
                std::memcpy(static_cast<uint8_t*>(rect.data) + uint64_t(z) * rect.depthPitch + uint64_t(y) * rect.rowPitch,
                            &noise.levels[l][(uint64_t(z) * edge + y) * edge * 4], edge * 4);
        surface->Unlock();
        surface->Release();
    }
    return texture;
}

// Sets the skirt's textures and mask transform on an effect. A null texture or a parameter the
// effect lacks is skipped, which leaves whatever the effect had there before.
void VoxelTerrainSkirtBinder::Apply(f3dxEffect* effect)
{
    if (!effect)
        return;
    const struct
    {
        const char* name;
        f3dTexture* texture;
    } textures[3] = {{"pCoarseNoiseTexture", m_values.coarseNoise},
                     {"pSkirtMaterialMaskTexture", m_values.materialMask},
                     {"pSkirtNormalsTexture", m_values.normals}};
    for (const auto& t : textures)
        if (t.texture)
            if (const f3dxEffectParam* p = effect->FindParameter(t.name, false))
                fMaterialSetTexture(effect, p, t.texture);
    if (const f3dxEffectParam* p = effect->FindParameter("pSkirtMaskScaleOffset", false))
    {
        // The parameter is written as four floats, so the two unused components are given as 0.
        const float v[4] = {m_values.maskScale, m_values.maskOffset, 0.0f, 0.0f};
        effect->SetRawValue(p, v);
    }
}

// The order matters: Create copies these names into m_parameters, and Resolve and Apply match
// their arrays to that list by index. Build passes the length as a literal 5, which must change
// along with this list.
const char* const VoxelTerrainTextureArrayBinder::kTerrainParameters[5] = {
    "pDiffuseArrayTexture", "pSpecularArrayTexture", "pCavitySmoothnessArrayTexture",
    "pMetalSmoothnessCavityArrayTexture", "pGradHeightArrayTexture"};
const char* const VoxelTerrainTextureArrayBinder::kSkirtParameter = "pSkirtDiffuseArrayTexture";

// Makes a binder with one array set for each kind, terrain and skirt, that has at least two
// materials. Null when neither kind has two. No textures are made here; that waits for Build. The
// caller gets a reference to release.
VoxelTerrainTextureArrayBinder* VoxelTerrainTextureArrayBinder::Create(f3dDevice* device,
                                                                       const char* const* terrainMaterials,
                                                                       uint32_t terrainCount,
                                                                       const char* const* skirtMaterials,
                                                                       uint32_t skirtCount)
{
    if (terrainCount < 2 && skirtCount < 2)
        return nullptr;
    auto* binder = new VoxelTerrainTextureArrayBinder();
    const char* const* names[2] = {terrainMaterials, skirtMaterials};
    const uint32_t counts[2] = {terrainCount, skirtCount};
    for (int s = 0; s < 2; ++s)
    {
        // A kind left out here adds no parameter names either, so positions in m_parameters depend
        // on which kinds are present. With one terrain material and three skirt materials the list
        // is just the skirt parameter, at index 0.
        if (counts[s] < 2 || !names[s])
            continue;
        binder->m_sets[s].arrays = new fMaterialTextureArrayBinder(device);
        // The names are copied into strings of the binder's own, so the caller's pointer lists may
        // go away after Create. A null name becomes an empty string, which keeps the material's
        // index in place.
        for (uint32_t i = 0; i < counts[s]; ++i)
            binder->m_sets[s].materials.PushBack(fStringA(names[s][i] ? names[s][i] : ""));
        if (s == 0)
            for (const char* p : kTerrainParameters)
                binder->m_parameters.PushBack(p);
        else
            binder->m_parameters.PushBack(kSkirtParameter);
    }
    return binder;
}

VoxelTerrainTextureArrayBinder::~VoxelTerrainTextureArrayBinder()
{
    for (Set& set : m_sets)
        if (set.arrays)
            set.arrays->Release();
}

// Fills the array sets through the material source and reports whether all of them are done. If
// one set fails, the binder stays unbuilt and a later call starts again from the first set. Once
// it has succeeded, further calls return at once.
bool VoxelTerrainTextureArrayBinder::Build(VoxelTerrainMaterialSource& materials, EntityID entity)
{
    if (Built())
        return true;
    for (int s = 0; s < 2; ++s)
    {
        Set& set = m_sets[s];
        if (!set.arrays)
            continue;
        fArray<const char*> names;
        // These pointers lead into the set's own strings and serve for this call only.
        for (const fStringA& name : set.materials)
            names.PushBack(name.CStr());
        const char* const* parameters = s == 0 ? kTerrainParameters : &kSkirtParameter;
        if (!materials.BuildTextureArrays(entity, *set.arrays, names.Data(), uint32_t(names.Count()), parameters,
                                          s == 0 ? 5u : 1u))
            return false;
    }
    // Written last and with release order, so a thread that sees the flag through an acquire load
    // also sees the finished arrays.
    m_built.store(true, std::memory_order_release);
    return true;
}

// Counts the textures that really exist; an entry whose texture is null adds nothing. The answer
// is 0 until Build has succeeded, even if one set is already filled.
uint32_t VoxelTerrainTextureArrayBinder::ArrayCount() const
{
    if (!Built())
        return 0;
    uint32_t n = 0;
    for (const Set& set : m_sets)
        if (set.arrays)
            for (const fMaterialTextureArrayBinder::Entry& e : set.arrays->Entries())
                n += e.texture != nullptr;
    return n;
}

// Searches the sets' entries by parameter name. It does not check Built itself; Apply does so
// before calling. A null result means either no such entry or an entry without a texture.
f3dTexture* VoxelTerrainTextureArrayBinder::ArrayOf(const char* parameter) const
{
    for (const Set& set : m_sets)
        if (set.arrays)
            for (const fMaterialTextureArrayBinder::Entry& e : set.arrays->Entries())
                if (e.name && std::strcmp(e.name, parameter) == 0)
                    return e.texture;
    return nullptr;
}

// Binds the built arrays through parameters found earlier by Resolve, for the same effect.
// `parameters` must have a slot for each entry of m_parameters, and null slots are skipped. Before
// Build has succeeded nothing is bound.
void VoxelTerrainTextureArrayBinder::Apply(f3dxEffect* effect, f3dxEffectParam* const* parameters)
{
    if (!effect || !Built())
        return;
    for (uint64_t i = 0; i < m_parameters.Count(); ++i)
        if (parameters[i])
            if (f3dTexture* texture = ArrayOf(m_parameters[i]))
                fMaterialSetTexture(effect, parameters[i], texture);
}

// Looks up the parameters once so that Apply needs no search by name in the effect. It writes at
// most n slots and leaves those beyond m_parameters untouched; with a null effect the slots it
// reaches become null.
void VoxelTerrainTextureArrayBinder::Resolve(f3dxEffect* effect, f3dxEffectParam** parameters, uint64_t n)
{
    for (uint64_t i = 0; i < n && i < m_parameters.Count(); ++i)
        parameters[i] = effect ? effect->FindParameter(m_parameters[i], true) : nullptr;
}

// One parameter found is enough. Which names are tried depends on the sets this binder was created
// with.
bool VoxelTerrainTextureArrayBinder::Supports(f3dxEffect* effect)
{
    if (effect)
        for (const char* p : m_parameters)
            if (effect->FindParameter(p, true))
                return true;
    return false;
}

// Stricter than the texture array binder's check: a parameter must exist and also carry the used
// flag. One such parameter is enough.
bool VoxelTerrainSkirtBinder::Supports(f3dxEffect* effect)
{
    if (!effect)
        return false;
    for (const char* name : {"pCoarseNoiseTexture", "pSkirtMaterialMaskTexture", "pSkirtNormalsTexture", "pSkirtMaskScaleOffset"})
        if (const f3dxEffectParam* p = effect->FindParameter(name, false))
            if (p->flags & f3dxFormat::kFlagUsed)
                return true;
    return false;
}

namespace
{
// Lookups in one resource context; the two material sources below differ only in where the
// context comes from.
FragmentMaterialReference TerrainMaterialIn(ResourceContext* context, const char* name, bool& loaded)
{
    // The key is the name with a type suffix, so "Grass" becomes "Grass:fgm". A null name counts
    // as an empty one.
    fStringA key(name ? name : "");
    key.Append(":fgm");
    FragmentMaterialReference out = FragmentMaterialReference(ResourceReference(key.CStr(), 0u));
    // Without a context the reference keeps its key but is not resolved. Only the
    // ResourceReference part is replaced by this assignment. `loaded` then tells whether data is
    // behind the reference, which the decal path needs to decide whether to make a surface.
    if (context)
        static_cast<ResourceReference&>(out) = ResourceReference(key, context);
    loaded = out.Data() != nullptr;
    return out;
}

// Resolves the name with ":tex" appended and returns the record's texture, or null when there is
// no context or no data. No reference is added for the caller.
f3dTexture* TerrainTextureIn(ResourceContext* context, const char* name)
{
    if (!context)
        return nullptr;
    fStringA key(name ? name : "");
    key.Append(":tex");
    const ResourceReference reference(key, context);
    const auto* record = static_cast<const TextureResource*>(reference.Data());
    return record ? record->texture : nullptr;
}

// The skirt's width in world units, rounded up: cells of 0.5 and a width of 1001 give 500.5,
// returned as 501. A missing skirt gives 0, which AddTerrainLocked takes as a sign to keep its
// default.
float TerrainSkirtExtentOf(const VoxelSkirtRecord* skirt)
{
    return skirt ? float(std::ceil(double(skirt->cellSize) * double(skirt->width))) : 0.0f;
}
} // namespace

// Materials and skirts as the entity's asset package (or the world) resolves them. It asks the
// world for the entity's package, so only the world's thread may use it: terrains outside the
// render component table, and the editor's preview.
class VoxelTerrainRenderListener::WorldMaterials final : public VoxelTerrainMaterialSource
{
public:
    explicit WorldMaterials(World* world) : m_world(world) {}
    FragmentMaterialReference Find(EntityID entity, const char* name, bool& loaded) override
    {
        // Both results are set to the failure case first, because WithContext does not run the
        // lambda when there is no context.
        FragmentMaterialReference out = UnsetTerrainMaterial();
        loaded = false;
        WithContext(entity, [&](ResourceContext* context) {
            static_cast<ResourceReference&>(out) = static_cast<const ResourceReference&>(TerrainMaterialIn(context, name, loaded));
        });
        return out;
    }
    f3dTexture* FindTexture(EntityID entity, const char* name) override
    {
        f3dTexture* texture = nullptr;
        WithContext(entity, [&](ResourceContext* context) { texture = TerrainTextureIn(context, name); });
        return texture;
    }
    bool BuildTextureArrays(EntityID entity, fMaterialTextureArrayBinder& set, const char* const* materials,
                            uint32_t materialCount, const char* const* parameters, uint32_t parameterCount) override
    {
        // Stays false when no context is found, so the binder remains unbuilt and can be tried
        // again.
        bool built = false;
        WithContext(entity, [&](ResourceContext* context) {
            built = set.Build(context, materials, materialCount, parameters, parameterCount);
        });
        return built;
    }
    float SkirtExtent(EntityID entity, const char* skirtName) override
    {
        // Unlike the other lookups, this one asks the world directly for the entity's resource
        // data and does not go through WithContext.
        return TerrainSkirtExtentOf(m_world && skirtName ? static_cast<const VoxelSkirtRecord*>(m_world->FindEntityResourceData(
                                                               entity, VoxelSkirtResourceType::Get(), skirtName))
                                                         : nullptr);
    }

private:
    // The entity's package is where its resources are found; the world's context otherwise.
    template <typename F>
    void WithContext(EntityID entity, F&& f)
    {
        Resource::AssetPackage* package = nullptr;
        if (auto* provider = m_world ? static_cast<Resource::AssetPackageProvider*>(
                                           m_world->FindComponentManager("AssetPackageProvider"))
                                     : nullptr)
            package = provider->FindForEntity(entity);
        // The extra reference keeps the package, and with it the context, alive while f runs. It
        // is dropped again below, so f must not keep the context.
        if (package)
            package->AddRef();
        // A package that has no context falls back to the world's, just as if there were no
        // package. Without either, f is not called and the caller's preset result stands.
        ResourceContext* context = package && package->Context() ? package->Context()
                                   : m_world                       ? m_world->GetResourceContext()
                                                                   : nullptr;
        if (context)
            f(context);
        if (package)
            package->Release();
    }
    World* m_world;
};

// Materials and skirts of one terrain as its lifetime record's context resolves them: the entity
// is ignored, so the render side never asks the world. The context outlives the source (the render
// object holds the package whose context it is, or the world's context serves).
class VoxelTerrainRenderListener::ContextMaterials final : public VoxelTerrainMaterialSource
{
public:
    // The context may be null; the lookups then report nothing found.
    explicit ContextMaterials(ResourceContext* context) : m_context(context) {}
    FragmentMaterialReference Find(EntityID, const char* name, bool& loaded) override
    {
        return TerrainMaterialIn(m_context, name, loaded);
    }
    f3dTexture* FindTexture(EntityID, const char* name) override { return TerrainTextureIn(m_context, name); }
    bool BuildTextureArrays(EntityID, fMaterialTextureArrayBinder& set, const char* const* materials, uint32_t materialCount,
                            const char* const* parameters, uint32_t parameterCount) override
    {
        return m_context && set.Build(m_context, materials, materialCount, parameters, parameterCount);
    }
    float SkirtExtent(EntityID, const char* skirtName) override
    {
        // A missing resource type is treated like a missing skirt: the extent is 0 and the caller
        // keeps its default.
        if (!m_context || !skirtName || !VoxelSkirtResourceType::Get())
            return 0.0f;
        const ResourceReference reference(VoxelSkirtResourceType::Get()->MakeSymbolKey(skirtName), m_context);
        return TerrainSkirtExtentOf(static_cast<const VoxelSkirtRecord*>(reference.Data()));
    }

private:
    ResourceContext* m_context;
};

// Everything drawn for one terrain handle. The listener's m_objects owns it while the terrain
// lives, and m_removed after that, until it is deleted. It owns its surfaces, and holds references
// on its binders, vertex layouts and package.
class VoxelTerrainRenderListener::RenderObject
{
public:
    struct Surface
    {
        uint32_t kind = 0;
        // Index into the renderer's group list, or -1 for none. It stays right because groups are
        // only appended while the object lives, even when one runs empty.
        int32_t group = -1;
        ExtrusionRef<SurfaceMesh> mesh;
    };
    struct Group
    {
        // How many surfaces have joined the group. PickGroup raises it and DestroySurface lowers
        // it, and kGroupSurfaces is the limit.
        uint32_t surfaces = 0;
        ExtrusionRef<SurfaceGroup> group;
    };
    // One instance serves the terrain meshes and another the decals. The material is made when the
    // first surface needs a group, so it can be null.
    struct Renderer
    {
        ExtrusionRef<SurfaceMaterial> material;
        fArray<Group> groups;
        int32_t current = -1;
    };

    RenderObject(int32_t handle, EntityID entity) : handle(handle), entity(entity) {}
    ~RenderObject()
    {
        // Surfaces go first, because DestroySurface still needs the renderer's material and
        // groups. Groups follow, then the materials that made them, and only then the binders and
        // layouts the surfaces used.
        for (auto& node : surfaces)
            DestroySurface(terrain, node.value);
        for (auto& node : decalSurfaces)
            DestroySurface(decals, node.value);
        terrain.groups.Clear();
        decals.groups.Clear();
        SurfaceMaterial::DetachAndRelease(terrain.material);
        SurfaceMaterial::DetachAndRelease(decals.material);
        if (skirtBinder)
            skirtBinder->Release();
        if (arrayBinder)
            arrayBinder->Release();
        for (SurfaceVertexFormat* f : {&terrainFormat, &decalFormat})
            if (f->layout)
                f->layout->Release();
        // The surfaces and materials above resolved through the package's context.
        contextMaterials.reset();
        if (package)
            package->Release();
    }

    // The group the next surface joins: the current one until it holds 64, then the first of the
    // list with room, else a new one.
    int32_t PickGroup(Renderer& r, const SurfaceMaterialDesc& desc)
    {
        // The descriptor counts only on the first call for a renderer; later calls reuse the
        // material made from it.
        if (!r.material)
            r.material.Assign(new SurfaceMaterial(desc));
        if (r.current >= 0 && r.groups[uint32_t(r.current)].surfaces >= kGroupSurfaces)
            r.current = -1;
        // Reached when the current group is full or none was chosen yet. The search finds groups
        // that regained room through removals. With counts 64, 10 and 64 and current at 2, current
        // is reset, group 1 is picked and its count becomes 11.
        if (r.current < 0)
            for (uint32_t g = 0; g < r.groups.Count() && r.current < 0; ++g)
                if (r.groups[g].surfaces < kGroupSurfaces)
                    r.current = int32_t(g);
        if (r.current < 0)
        {
            Group g;
            g.group = r.material->CreateGroup(this);
            r.groups.PushBack(std::move(g));
            r.current = int32_t(r.groups.Count() - 1);
        }
        // The place is counted here, before the surface exists, so a caller must go on to create
        // the surface in the returned group.
        ++r.groups[uint32_t(r.current)].surfaces;
        return r.current;
    }

    // Takes the surface out of its group, frees the place and deletes it. Null is accepted, since
    // a decal id may be recorded without a surface. The caller still has to erase the map entry,
    // which would otherwise keep a dead pointer.
    static void DestroySurface(Renderer& r, Surface* s)
    {
        if (!s)
            return;
        if (s->mesh && s->group >= 0)
        {
            r.material->RemoveSurface(r.groups[uint32_t(s->group)].group.Get(), s->mesh.Get());
            --r.groups[uint32_t(s->group)].surfaces;
        }
        delete s;
    }

    int32_t handle;
    EntityID entity;
    FragmentMaterialReference terrainMaterial = UnsetTerrainMaterial();
    FragmentMaterialReference skirtMaterial = UnsetTerrainMaterial();
    // Surfaces by mesh id, owned by this object. An entry is null only briefly inside
    // ApplyMeshUpdate, so the readers do not test for null as they do for decals.
    fHashMap<uint64_t, Surface*> surfaces;
    fHashMap<uint64_t, Surface*> decalSurfaces;  // null: the id has no surface
    Renderer terrain;
    Renderer decals;
    SurfaceVertexFormat terrainFormat{nullptr, kTerrainStride};
    SurfaceVertexFormat decalFormat{nullptr, kDecalStride};
    VoxelTerrainSkirtBinder* skirtBinder = nullptr;  // one reference
    // Null until the render side first has the device, and for a terrain without two materials
    // of a kind; one reference.
    VoxelTerrainTextureArrayBinder* arrayBinder = nullptr;
    // Tells "tried, and no binder was needed" apart from "not tried yet", as arrayBinder is null
    // in both cases.
    bool arrayBinderMade = false;
    // Kept from the spec because the array binder can only be made later, once a device is there.
    fArray<fStringA> terrainMaterialNames;
    fArray<fStringA> skirtMaterialNames;
    // Made from a lifetime record: one reference on the entity's package (may be null) and the
    // source that resolves in the record's context. Null for a terrain added directly.
    Resource::AssetPackage* package = nullptr;
    std::unique_ptr<VoxelTerrainMaterialSource> contextMaterials;
};

VoxelTerrainRenderListener::VoxelTerrainRenderListener(const SurfaceMaterialDesc& renderers,
                                                       VoxelTerrainMaterialSource* materials)
    : m_desc(renderers), m_materials(materials)
{
}

// Receivers are detached before any object goes, so no further update is routed here. The lock is
// taken after that for the objects themselves.
VoxelTerrainRenderListener::~VoxelTerrainRenderListener()
{
    UnlinkTableHandler();
    Detach();
    if (m_meshReceiver)
        m_meshReceiver->Release();
    if (m_decalReceiver)
        m_decalReceiver->Release();
    fScopedLock hold(m_lock);
    // This call releases the noise texture only if no live terrain is left, and then nulls the
    // pointer. Otherwise the release below does it, once the objects whose binders point at the
    // texture are deleted.
    DestroyRemovedLocked();
    for (auto& node : m_objects)
        delete node.value;
    m_objects.Clear();
    if (m_coarseNoiseTexture)
        m_coarseNoiseTexture->Release();
}

// Only the newest handler stays linked; an earlier one has its listener cleared first, so it no
// longer reaches this object.
SceneGraphComponentHandler* VoxelTerrainRenderListener::CreateTableHandler()
{
    UnlinkTableHandler();
    m_tableHandler = new VoxelTerrainRenderTableHandler(this);
    return m_tableHandler;
}

void VoxelTerrainRenderListener::UnlinkTableHandler()
{
    if (m_tableHandler)
        m_tableHandler->m_listener = nullptr;
    m_tableHandler = nullptr;
}

std::unique_ptr<VoxelTerrainMaterialSource> VoxelTerrainRenderListener::WorldMaterialSource(World* world)
{
    return world ? std::make_unique<WorldMaterials>(world) : nullptr;
}

// Affects terrains that have no context of their own, from their next lookup on. The lock is
// needed because updates read the source while holding it.
void VoxelTerrainRenderListener::SetWorld(World* world)
{
    fScopedLock hold(m_lock);
    m_worldMaterials = world ? std::make_unique<WorldMaterials>(world) : nullptr;
}

// Starts receiving both update types. A second call, or a null manager, does nothing, and if
// either type is unknown neither receiver is added. m_messages is set last and marks the listener
// as attached.
void VoxelTerrainRenderListener::Attach(Messaging::Manager* messages)
{
    if (m_messages || !messages)
        return;
    const MessageTypeInfo* meshType = messages->FindType(VoxelTerrainUpdateMessage::kCode);
    const MessageTypeInfo* decalType = messages->FindType(VoxelTerrainDecalUpdateMessage::kCode);
    if (!meshType || !decalType)
        return;
    // Receivers are made once and kept through Detach, so attaching again reuses them.
    if (!m_meshReceiver)
        m_meshReceiver = TerrainUpdateReceiver<VoxelTerrainUpdateMessage>(
            this, [this](int32_t handle, const VoxelTerrainMeshUpdate& u) { ApplyMeshUpdate(handle, u); });
    if (!m_decalReceiver)
        m_decalReceiver = TerrainUpdateReceiver<VoxelTerrainDecalUpdateMessage>(
            this, [this](int32_t handle, const VoxelTerrainDecalMeshUpdate& u) { ApplyDecalUpdate(handle, u); });
    // The queue gets the address of the member pointer, and Detach passes the same address to
    // remove it. The listener must therefore not move in memory while attached.
    messages->GetQueue(meshType->typeIndex).AddReceiver(&m_meshReceiver, Messaging::ReceiverKind::Render);
    messages->GetQueue(decalType->typeIndex).AddReceiver(&m_decalReceiver, Messaging::ReceiverKind::Render);
    m_messages = messages;
}

// Must run while the message manager still exists, because the queues are found through it. The
// receivers themselves are released in the destructor.
void VoxelTerrainRenderListener::Detach()
{
    if (!m_messages)
        return;
    if (const MessageTypeInfo* type = m_messages->FindType(VoxelTerrainUpdateMessage::kCode))
        m_messages->GetQueue(type->typeIndex).RemoveReceiver(&m_meshReceiver);
    if (const MessageTypeInfo* type = m_messages->FindType(VoxelTerrainDecalUpdateMessage::kCode))
        m_messages->GetQueue(type->typeIndex).RemoveReceiver(&m_decalReceiver);
    m_messages = nullptr;
}

// The way in for a terrain without a lifetime record: it has no package or context of its own, so
// its materials come from the listener's sources.
void VoxelTerrainRenderListener::AddTerrain(int32_t renderHandle, EntityID entity, const VoxelTerrainSpec& spec)
{
    const VoxelTerrainRenderSpec copy = VoxelTerrainRenderSpec::CopyOf(entity, spec, nullptr);
    fScopedLock hold(m_lock);
    AddTerrainLocked(renderHandle, copy, nullptr);
}

void VoxelTerrainRenderListener::AddTerrainFromRecord(int32_t renderHandle, const VoxelTerrainLifetimeRecord& record)
{
    if (!record.spec)
        return;
    fScopedLock hold(m_lock);
    AddTerrainLocked(renderHandle, *record.spec, &record);
}

// A source given to the constructor wins for all terrains, then the terrain's own context, then
// the world's source. The result can be null. The caller must hold the lock, since SetWorld may
// replace the world source.
VoxelTerrainMaterialSource* VoxelTerrainRenderListener::MaterialsOf(const RenderObject& object) const
{
    if (m_materials)
        return m_materials;
    return object.contextMaterials ? object.contextMaterials.get() : m_worldMaterials.get();
}

// Builds a terrain's render object with all that needs no device: materials, skirt values and
// names. The caller holds the lock. A handle already present is left as it is, but one that was
// removed can be added again even before its old object has been destroyed.
void VoxelTerrainRenderListener::AddTerrainLocked(int32_t renderHandle, const VoxelTerrainRenderSpec& spec,
                                                  const VoxelTerrainLifetimeRecord* record)
{
    if (m_objects.Find(renderHandle))
        return;
    // The noise bytes are shared by all terrains and computed for the first one only.
    // DestroyRemovedLocked drops them when none is left.
    if (!m_coarseNoise)
    {
        m_coarseNoise = std::make_unique<VoxelTerrainCoarseNoise>();
        VoxelTerrainCoarseNoise::Build(*m_coarseNoise);
    }
    const EntityID entity = spec.entity;
    auto* object = new RenderObject(renderHandle, entity);
    if (record)
    {
        // The reference is taken here because the object's context source uses the package's
        // context for as long as the object lives.
        object->package = record->package;
        if (object->package)
            object->package->AddRef();
        object->contextMaterials = std::make_unique<ContextMaterials>(spec.context);
    }
    VoxelTerrainMaterialSource* materials = MaterialsOf(*object);
    bool loaded = false;
    // Only the first name of each list becomes a plain material; the full lists are used for the
    // texture arrays.
    if (materials && !spec.terrainMaterialNames.IsEmpty())
        static_cast<ResourceReference&>(object->terrainMaterial) = materials->Find(entity, spec.terrainMaterialNames[0].CStr(), loaded);
    if (materials && !spec.skirtMaterialNames.IsEmpty())
        static_cast<ResourceReference&>(object->skirtMaterial) = materials->Find(entity, spec.skirtMaterialNames[0].CStr(), loaded);
    // The extent turns into the mask scale 1 / extent with offset 0.5. With the default, p * scale
    // + offset takes -4096 to 0, 0 to 0.5 and 4096 to 1. A looked-up extent must be above 0 to
    // replace it, which also keeps the division valid.
    float extent = 8192.0f;
    if (spec.heightSource == 2 && materials)
        if (const float a = materials->SkirtExtent(entity, spec.skirtResourceName.CStr()); a > 0.0f)
            extent = a;
    // The coarse noise texture joins on the render side (PrepareDevice).
    VoxelTerrainSkirtParameters skirt{nullptr, nullptr, nullptr, 1.0f / extent, 0.5f};
    if (materials && !spec.skirtResourceName.IsEmpty())
    {
        // The two textures are found by suffix: a skirt "Hills" uses "Hills_MaterialMask" and
        // "Hills_Normals". One that is not found stays null, and the skirt binder then skips it.
        fStringA mask(spec.skirtResourceName), normals(spec.skirtResourceName);
        mask.Append(fStringA("_MaterialMask"));
        normals.Append(fStringA("_Normals"));
        skirt.materialMask = materials->FindTexture(entity, mask.CStr());
        skirt.normals = materials->FindTexture(entity, normals.CStr());
    }
    object->skirtBinder = new VoxelTerrainSkirtBinder(skirt);
    object->terrainMaterialNames = spec.terrainMaterialNames;
    object->skirtMaterialNames = spec.skirtMaterialNames;
    m_objects.Insert(renderHandle, object);
}

// Takes the terrain out of the map at once, so later updates for the handle find nothing, but
// leaves the deletion to the next DestroyRemoved, which the update receivers call at the start of
// each batch. An unknown handle is ignored.
void VoxelTerrainRenderListener::RemoveTerrain(int32_t renderHandle)
{
    fScopedLock hold(m_lock);
    RenderObject** found = m_objects.Find(renderHandle);
    if (!found)
        return;
    // The object is saved before the erase, because `found` points into the map.
    m_removed.PushBack(*found);
    m_objects.Erase(renderHandle);
}

void VoxelTerrainRenderListener::DestroyRemoved()
{
    fScopedLock hold(m_lock);
    DestroyRemovedLocked();
}

// The caller holds the lock. The removed objects are deleted first, as their binders still point
// at the noise texture. If a new terrain was added before this runs, the map is not empty and the
// noise stays for it.
void VoxelTerrainRenderListener::DestroyRemovedLocked()
{
    for (RenderObject* object : m_removed)
        delete object;
    m_removed.Clear();
    // The noise goes with the last terrain's surfaces, whose binders point at it.
    if (m_objects.Size() == 0)
    {
        m_coarseNoise.reset();
        if (m_coarseNoiseTexture)
            m_coarseNoiseTexture->Release();
        m_coarseNoiseTexture = nullptr;
    }
}

// Makes what needs a device, at the start of each update. Steps already done are skipped, and
// without a device it returns and the next update tries again. The caller holds the lock.
void VoxelTerrainRenderListener::PrepareDeviceLocked(RenderObject& object)
{
    f3dDevice* device = m_desc.device ? m_desc.device : f3dDevice::Global();
    if (!device)
        return;
    if (!m_coarseNoiseTexture && m_coarseNoise)
        m_coarseNoiseTexture = VoxelTerrainCoarseNoise::CreateTexture(device, *m_coarseNoise);
    // Set on each call, because the texture may have been missing when the terrain was added.
    object.skirtBinder->SetCoarseNoise(m_coarseNoiseTexture);
    if (!object.arrayBinderMade)
    {
        fArray<const char*> terrain, skirt;
        for (const fStringA& n : object.terrainMaterialNames)
            terrain.PushBack(n.CStr());
        for (const fStringA& n : object.skirtMaterialNames)
            skirt.PushBack(n.CStr());
        object.arrayBinder = VoxelTerrainTextureArrayBinder::Create(device, terrain.Data(), uint32_t(terrain.Count()),
                                                                    skirt.Data(), uint32_t(skirt.Count()));
        // Set even when Create returned null, so a terrain with too few materials does not try
        // again on each update.
        object.arrayBinderMade = true;
    }
    // The arrays are made on the device-owner thread outside a device frame; a delivery that runs
    // inside one (the render thread waiting in its frame) leaves them to the next.
    VoxelTerrainMaterialSource* materials = MaterialsOf(object);
    if (object.arrayBinder && materials && !object.arrayBinder->Built() && f3dObject::OnOwnerThread() && !device->InFrame())
        object.arrayBinder->Build(*materials, object.entity);
    if (!object.terrainFormat.layout)
    {
        // The elements follow each other in the vertex: 12 bytes of position, 4 of normal, 4 of
        // colour. ApplyMeshUpdate writes its attributes at the matching offsets 0, 12 and 16, so
        // the two must change together.
        const f3dVertexElementDesc elements[3] = {{TerrainRenderFormat("R32G32B32f_In32"), "position", 0},
                                                  {TerrainRenderFormat("B8G8R8A8un_In32"), "normal", 0},
                                                  {TerrainRenderFormat("B8G8R8A8un_In32"), "colour", 0}};
        object.terrainFormat.layout = device->GetInputLayout(elements, 3, 1);
    }
    if (!object.decalFormat.layout)
    {
        // Decal vertices are handed over whole in ApplyDecalUpdate, so the vertex type of
        // TerrainDecalMesh has to match these elements in order and size.
        const f3dVertexElementDesc elements[3] = {{TerrainRenderFormat("R32G32B32f_In32"), "position", 0},
                                                  {TerrainRenderFormat("B8G8R8A8un_In32"), "normal", 0},
                                                  {TerrainRenderFormat("R16G16B16A16f_In16"), "klm", 0}};
        object.decalFormat.layout = device->GetInputLayout(elements, 3, 1);
    }
}

VoxelTerrainRenderListener::RenderObject* VoxelTerrainRenderListener::FindObject(int32_t renderHandle) const
{
    RenderObject* const* found = m_objects.Find(renderHandle);
    return found ? *found : nullptr;
}

// Applies one update in three steps: make surfaces for new ids, destroy released ones, then fill
// the geometry. An id both new and released in one update is made and destroyed again, and its
// geometry entry is then skipped. Updates for unknown handles are ignored.
void VoxelTerrainRenderListener::ApplyMeshUpdate(int32_t renderHandle, const VoxelTerrainMeshUpdate& update)
{
    fScopedLock hold(m_lock);
    RenderObject* object = FindObject(renderHandle);
    if (!object)
        return;
    PrepareDeviceLocked(*object);
    for (const VoxelTerrainNewMesh& n : update.newMeshes)
    {
        // The insert doubles as the test for duplicates: an id that already has a surface keeps
        // it, along with its group and material.
        auto inserted = object->surfaces.Insert(n.id, nullptr);
        if (!inserted.inserted)
            continue;
        auto* surface = new RenderObject::Surface();
        surface->kind = n.kind;
        surface->group = object->PickGroup(object->terrain, m_desc);
        // Read only after PickGroup, which may append to the group list and so move its elements.
        SurfaceGroup* group = object->terrain.groups[uint32_t(surface->group)].group.Get();
        const FragmentMaterialReference& material = n.kind == kVoxelTerrainMeshSkirt ? object->skirtMaterial : object->terrainMaterial;
        surface->mesh = object->terrain.material->CreateSurfaceMesh(material, object->skirtBinder, object->arrayBinder,
                                                                    group, object->terrainFormat);
        object->terrain.material->AddSurface(group, surface->mesh.Get());
        inserted.node->value = surface;
    }
    for (uint64_t id : update.releasedMeshes)
        if (RenderObject::Surface** found = object->surfaces.Find(id))
        {
            RenderObject::DestroySurface(object->terrain, *found);
            object->surfaces.Erase(id);
        }
    for (const VoxelTerrainMeshEntry& e : update.meshes)
    {
        RenderObject::Surface** found = object->surfaces.Find(e.id);
        if (!found)
            continue;
        SurfaceMesh& mesh = *(*found)->mesh;
        const VoxelMeshBuffer* b = e.buffer;
        // A null buffer counts as an empty one. The surface then loses its vertices and indices
        // but keeps its place in the group until the id is released.
        const uint32_t n = b ? uint32_t(b->VertexCount()) : 0;
        const uint32_t c = b ? uint32_t(b->IndexCount()) : 0;
        if (n > 0)
        {
            mesh.SetVertexAttribute(b->Positions(), 0, 12, n);
            // A buffer without normals or colours leaves those words 0, not last frame's bytes.
            fArray<uint32_t> zeros;
            if (!b->Normals() || !b->Attributes())
                zeros.Resize(n);
            mesh.SetVertexAttribute(b->Normals() ? b->Normals() : zeros.Data(), 12, 4, n);
            mesh.SetVertexAttribute(b->Attributes() ? b->Attributes() : zeros.Data(), 16, 4, n);
        }
        else
            mesh.SetVertices(nullptr, 0);
        mesh.SetIndices(c ? b->Indices() : nullptr, c);
        mesh.SetBounds(e.boundsMin, e.boundsMax);
    }
}

// Works in the same three steps as ApplyMeshUpdate, but each decal id names its own material,
// which has to be loaded before a surface is made.
void VoxelTerrainRenderListener::ApplyDecalUpdate(int32_t renderHandle, const VoxelTerrainDecalMeshUpdate& update)
{
    fScopedLock hold(m_lock);
    RenderObject* object = FindObject(renderHandle);
    if (!object)
        return;
    PrepareDeviceLocked(*object);
    VoxelTerrainMaterialSource* materials = MaterialsOf(*object);
    for (const VoxelTerrainDecalMeshUpdate::NewMesh& n : update.newMeshes)
    {
        const uint64_t id = n.id;
        // The null entry stays when the material is not loaded. It makes a repeat of the same id
        // count as a duplicate, makes the geometry step skip the id, and still lets a release
        // erase it.
        auto inserted = object->decalSurfaces.Insert(id, nullptr);
        if (!inserted.inserted)
            continue;
        bool loaded = false;
        const char* name = n.material.name.IsNull() ? "" : n.material.name.GetText();
        // With no material source `loaded` stays false, so the id gets no surface.
        FragmentMaterialReference material =
            materials ? materials->Find(object->entity, name ? name : "", loaded) : UnsetTerrainMaterial();
        // A material not loaded when its id arrives never gets a surface for that id.
        if (!loaded)
            continue;
        auto* surface = new RenderObject::Surface();
        surface->group = object->PickGroup(object->decals, m_desc);
        SurfaceGroup* group = object->decals.groups[uint32_t(surface->group)].group.Get();
        // The material's two refs go where the terrain passes its skirt and array binders.
        surface->mesh = object->decals.material->CreateSurfaceMesh(material, n.material.refs[0], n.material.refs[1], group,
                                                                   object->decalFormat);
        object->decals.material->AddSurface(group, surface->mesh.Get());
        inserted.node->value = surface;
    }
    for (uint64_t id : update.releasedMeshes)
        if (RenderObject::Surface** found = object->decalSurfaces.Find(id))
        {
            RenderObject::DestroySurface(object->decals, *found);
            object->decalSurfaces.Erase(id);
        }
    for (const VoxelTerrainDecalMeshUpdate::MeshEntry& e : update.meshes)
    {
        RenderObject::Surface** found = object->decalSurfaces.Find(e.id);
        if (!found || !*found)
            continue;
        SurfaceMesh& mesh = *(*found)->mesh;
        const TerrainDecalMesh* m = e.mesh;
        const uint32_t n = m ? uint32_t(m->vertices.Count()) : 0;
        const uint32_t c = m ? uint32_t(m->indices.Count()) : 0;
        mesh.SetVertices(n ? m->vertices.Data() : nullptr, n);
        mesh.SetIndices(c ? m->indices.Data() : nullptr, c);
        mesh.SetBounds(fVector4(e.boundsMin[0], e.boundsMin[1], e.boundsMin[2], e.boundsMin[3]),
                       fVector4(e.boundsMax[0], e.boundsMax[1], e.boundsMax[2], e.boundsMax[3]));
    }
}

// Sums the terrain surfaces of one kind; decals are not included. An unknown handle gives the
// default totals.
VoxelTerrainKindTotals VoxelTerrainRenderListener::Totals(int32_t renderHandle, uint32_t kind) const
{
    fScopedLock hold(m_lock);
    VoxelTerrainKindTotals t;
    if (const RenderObject* object = FindObject(renderHandle))
        for (const auto& node : object->surfaces)
            if (node.value->kind == kind)
            {
                ++t.meshes;
                t.vertices += node.value->mesh->VertexCount();
                t.triangles += node.value->mesh->IndexCount() / 3;
            }
    return t;
}

// On false, for an unknown handle or id, the two outputs are left unchanged.
bool VoxelTerrainRenderListener::Counts(int32_t renderHandle, uint64_t id, uint64_t& vertices, uint64_t& indices) const
{
    fScopedLock hold(m_lock);
    const RenderObject* object = FindObject(renderHandle);
    RenderObject::Surface* const* found = object ? object->surfaces.Find(id) : nullptr;
    if (!found)
        return false;
    vertices = (*found)->mesh->VertexCount();
    indices = (*found)->mesh->IndexCount();
    return true;
}

// Adds up all live terrains under one lock, so the numbers belong together. Terrains waiting in
// m_removed are not counted.
VoxelTerrainRenderTotals VoxelTerrainRenderListener::RenderTotals() const
{
    fScopedLock hold(m_lock);
    VoxelTerrainRenderTotals t;
    for (const auto& node : m_objects)
    {
        const RenderObject& o = *node.value;
        ++t.objects;
        // Index 1 counts skirt surfaces and index 0 all other kinds.
        for (const auto& s : o.surfaces)
            ++t.surfaces[s.value->kind == kVoxelTerrainMeshSkirt ? 1 : 0];
        for (const auto& s : o.decalSurfaces)
            t.decalSurfaces += s.value != nullptr;
        t.groups += o.terrain.groups.Count();
        t.decalGroups += o.decals.groups.Count();
        const VoxelTerrainSkirtParameters& skirt = o.skirtBinder->Values();
        // Counts 0, 1 or 2 for each terrain; the shared noise texture is left out.
        t.skirtTextures += (skirt.materialMask != nullptr) + (skirt.normals != nullptr);
        t.textureArrays += o.arrayBinder ? o.arrayBinder->ArrayCount() : 0;
        for (const RenderObject::Renderer* r : {&o.terrain, &o.decals})
            t.draws += r->material ? r->material->LastFrameDraws() : 0;
        // The material is null until the terrain's first surface is made, and counts as no draws
        // until then.
        t.terrainDrawsSum += o.terrain.material ? o.terrain.material->TotalDraws() : 0;
        t.decalDrawsSum += o.decals.material ? o.decals.material->TotalDraws() : 0;
    }
    return t;
}

// The pointer is handed out after the lock is dropped, so the caller must use it while no update
// or removal can destroy the surface.
const SurfaceMesh* VoxelTerrainRenderListener::TerrainSurface(int32_t renderHandle, uint64_t id) const
{
    fScopedLock hold(m_lock);
    const RenderObject* object = FindObject(renderHandle);
    RenderObject::Surface* const* found = object ? object->surfaces.Find(id) : nullptr;
    return found ? (*found)->mesh.Get() : nullptr;
}

// Null covers an unknown handle, an unknown id and an id recorded without a surface. The pointer's
// lifetime is limited as in TerrainSurface.
const SurfaceMesh* VoxelTerrainRenderListener::DecalSurface(int32_t renderHandle, uint64_t id) const
{
    fScopedLock hold(m_lock);
    const RenderObject* object = FindObject(renderHandle);
    RenderObject::Surface* const* found = object ? object->decalSurfaces.Find(id) : nullptr;
    return found && *found ? (*found)->mesh.Get() : nullptr;
}

// Mesh and decal ids are kept apart, and so are their group lists, so an index has meaning only
// together with the `decal` flag. The result is -1 when there is no such surface.
int32_t VoxelTerrainRenderListener::SurfaceGroupIndex(int32_t renderHandle, uint64_t id, bool decal) const
{
    fScopedLock hold(m_lock);
    const RenderObject* object = FindObject(renderHandle);
    if (!object)
        return -1;
    RenderObject::Surface* const* found = decal ? object->decalSurfaces.Find(id) : object->surfaces.Find(id);
    return found && *found ? (*found)->group : -1;
}

// Returns a copy made under the lock. The coarse noise in it is null until an update has prepared
// the device.
VoxelTerrainSkirtParameters VoxelTerrainRenderListener::SkirtParameters(int32_t renderHandle) const
{
    fScopedLock hold(m_lock);
    const RenderObject* object = FindObject(renderHandle);
    return object ? object->skirtBinder->Values() : VoxelTerrainSkirtParameters{};
}

// Null for an unknown handle, before the first update with a device, and for a terrain without two
// materials of a kind. A binder returned here may still be unbuilt.
const VoxelTerrainTextureArrayBinder* VoxelTerrainRenderListener::TextureArrays(int32_t renderHandle) const
{
    fScopedLock hold(m_lock);
    const RenderObject* object = FindObject(renderHandle);
    return object ? object->arrayBinder : nullptr;
}
} // namespace Game::Terrain
