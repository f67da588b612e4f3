// The model instance manager: every model instance sits in an instance batch of one model
// resource, resource context and stream layout, whose per-instance stream data lies in contiguous
// arrays drawn in one submission. Instances of one model in one context share a material set
// binding unless they ask for unique materials. An instance given a texture of its own (a movie
// shown on the model) draws in a batch of that texture, its materials showing it in place of
// their own. The 64 layouts are the combinations of six stream
// feature bits. Render thread only; while the level-of-detail tasks run, each instance's flags and
// mask are written by one task and batches do not change.
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <cstdint>
#include <map>
#include <tuple>

class fMaterial;
class fMaterialSet;
class f3dTexture;
class ResourceProvider;
class frAtlasModelRenderer;
class frAtlasShaderBindings;
struct frAtlasPassState;
struct frAtlasStreamSet;
struct frAtlasStreamType;
class ModelInstance;
class ModelInstanceManager;

// Stream feature bits of an instance's mask.
enum : uint32_t
{
    kModelStreamTransform = 1u << 0,
    kModelStreamFlexiColours = 1u << 1,
    kModelStreamSkinning = 1u << 2,
    kModelStreamMaterialSlots = 1u << 3,
    kModelStreamFlags = 1u << 4,
    kModelStreamScale = 1u << 5,
};
constexpr uint32_t kModelStreamBits = 6;
constexpr uint32_t kModelLayoutCount = 64;

// Looks up a material of the model's material name in a resource context (the scene renderer's
// material library in the game); the answer carries one reference for the caller, or is null.
class ModelMaterialLookup
{
public:
    virtual fMaterial* GetMaterialByName(const char* name, ResourceProvider* context) = 0;

protected:
    ~ModelMaterialLookup() = default;
};

// Receives one submission per non-empty batch (the atlas model renderer in the game); texture:
// the batch's own texture, shown by every material in place of its own (null: none).
class ModelDrawSink
{
public:
    virtual void AddInstances(const frAtlasStreamSet* layout, const uint8_t* model, fMaterialSet* materials,
                              const frAtlasPassState* const* lightBindings, const void* const* streams,
                              uint32_t count, const frAtlasShaderBindings* bindings, const uint32_t* masks,
                              uint32_t flags, f3dTexture* texture) = 0;

protected:
    ~ModelDrawSink() = default;
};

// A unique-material binding's source of material parameters (set later by the client).
class ModelMaterialSource
{
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;

protected:
    ~ModelMaterialSource() = default;
};

struct ModelMaterialSetBinding
{
    const uint8_t* model;  // the source of the material names
    ResourceProvider* context;
    fMaterialSet* materials;
    bool unique;
    ModelMaterialSource* source = nullptr;  // unique bindings only
    uint32_t refCount = 1;
    bool dirty = true;
};

struct ModelBatchSlot
{
    struct ModelInstanceBatch* batch = nullptr;
    int32_t index = -1;
};

struct ModelInstanceBatch
{
    const uint8_t* model;
    ResourceProvider* context;
    const frAtlasStreamSet* layout;
    uint32_t layoutMask;
    bool unique;
    fArray<uint8_t> streams[kModelStreamBits];  // one per stream of the layout, in layout order
    fArray<uint32_t> masks;                     // visible views, one per instance
    fArray<ModelBatchSlot*> slots;              // the instances' slots, kept current on moves
    int32_t flagsPosition = -1;
    ModelMaterialSetBinding* binding = nullptr;
    // The instances' own texture (null: their materials' own); its users hold its references.
    f3dTexture* texture = nullptr;

    uint32_t Count() const { return uint32_t(slots.Count()); }
};

class ModelInstance
{
public:
    ~ModelInstance();
    ModelInstance(const ModelInstance&) = delete;
    ModelInstance& operator=(const ModelInstance&) = delete;

    // position (x, y, z), orientation (x, y, z, w).
    void SetTransform(const float position[3], const float orientation[4]);
    void SetFlags(uint32_t flags);
    uint32_t GetFlags() const;  // -1 without a batch
    void SetVisibleViews(uint32_t mask);
    uint32_t GetVisibleViews() const;  // -1 without a batch
    // The bit's element of the instance: written from data (the element size), or its address.
    void WriteStream(uint32_t bit, const void* data);
    void* StreamData(uint32_t bit) const;
    // Ignored without a batch or when the batch's materials are not unique.
    void SetMaterialSource(ModelMaterialSource* source);
    bool GetLocalBounds(float centre[3], float* radius) const;
    // The number of leading level-of-detail limits below the squared distance.
    uint32_t LodLevelForDistance(float distanceSquared) const;
    void EnableStream(uint32_t bit, bool on);
    // Draws with the texture in place of its materials' own (null: theirs again): the instance
    // moves to the batch of that texture. The caller keeps the texture alive while it is set.
    void SetTexture(f3dTexture* texture);
    f3dTexture* Texture() const { return m_texture; }
    const uint8_t* GetLodTable() const { return m_model; }
    uint32_t MaterialCount() const;
    const char* MaterialName(uint32_t i) const;

    uint32_t Mask() const { return m_mask; }
    const ModelBatchSlot& Slot() const { return m_slot; }
    bool changed = true;

private:
    friend class ModelInstanceManager;
    ModelInstance(ModelInstanceManager& manager, uint32_t mask, const uint8_t* model, ResourceProvider* context,
                  bool unique);
    uint8_t* Element(uint32_t bit) const;

    ModelInstanceManager& m_manager;
    uint32_t m_mask;
    const uint8_t* m_model;
    ResourceProvider* m_context;
    bool m_unique;
    ModelBatchSlot m_slot;
    const frAtlasStreamSet* m_layout;
    f3dTexture* m_texture = nullptr;
};

class ModelInstanceManager
{
public:
    // types: the stream-data type of each feature bit (transform, flexi colours, skinning index,
    // material slots, flags, scale).
    ModelInstanceManager(frAtlasModelRenderer& atlas, frAtlasStreamType* const types[kModelStreamBits],
                         ModelMaterialLookup* materials);
    ~ModelInstanceManager();
    ModelInstanceManager(const ModelInstanceManager&) = delete;
    ModelInstanceManager& operator=(const ModelInstanceManager&) = delete;

    // The caller owns the instance. Without a model or a context it has no batch and draws nothing.
    ModelInstance* CreateInstance(uint32_t mask, const uint8_t* model, ResourceProvider* context, bool unique);
    // Frees the emptied batches, then one submission per batch with instances.
    void IssueDraws(ModelDrawSink& sink, const frAtlasPassState* const* lightBindings,
                    const frAtlasShaderBindings* bindings);
    // Settles the instances created or changed since the last step.
    void FrameStep();

    const frAtlasStreamSet* Layout(uint32_t mask) const { return m_layouts[mask & 63]; }
    // The position of the bit's stream in the mask's layout, or -1.
    int32_t StreamPosition(uint32_t mask, uint32_t bitIndex) const { return m_positions[mask & 63][bitIndex]; }
    const fArray<ModelInstanceBatch*>& Batches() const { return m_batches; }
    const fArray<ModelMaterialSetBinding*>& Bindings() const { return m_bindings; }
    uint32_t NewInstances() const { return uint32_t(m_new.Count()); }

private:
    friend class ModelInstance;
    using BatchKey = std::tuple<const frAtlasStreamSet*, const uint8_t*, ResourceProvider*, bool, f3dTexture*>;

    bool AddToBatch(const uint8_t* model, ResourceProvider* context, uint32_t layoutMask, bool unique,
                    f3dTexture* texture, ModelBatchSlot& slot);
    void RemoveFromBatch(ModelBatchSlot& slot);
    void SwapInBatch(ModelInstanceBatch& batch, uint32_t a, uint32_t b);
    // To the batch of the layout and texture, keeping the stream elements both layouts have.
    void MoveTo(ModelInstance& instance, uint32_t layoutMask, f3dTexture* texture);
    ModelMaterialSetBinding* FindOrCreateBinding(const uint8_t* model, ResourceProvider* context, bool unique);
    void ResolveMaterials(ModelMaterialSetBinding& binding);
    void ReleaseBinding(ModelMaterialSetBinding* binding);
    void FreeEmptyBatches();
    void Forget(ModelInstance* instance);
    uint32_t ElementSize(uint32_t bitIndex) const;
    void InitialiseElement(uint32_t bitIndex, uint8_t* element) const;

    frAtlasModelRenderer& m_atlas;
    frAtlasStreamType* m_types[kModelStreamBits];
    ModelMaterialLookup* m_materials;
    const frAtlasStreamSet* m_layouts[kModelLayoutCount] = {};
    int32_t m_positions[kModelLayoutCount][kModelStreamBits];
    fArray<ModelMaterialSetBinding*> m_bindings;
    fArray<ModelInstanceBatch*> m_batches;
    std::map<BatchKey, ModelInstanceBatch*> m_index;
    fArray<ModelInstance*> m_new;
    fArray<ModelInstance*> m_settled;
    bool m_inFrame = true;
};
