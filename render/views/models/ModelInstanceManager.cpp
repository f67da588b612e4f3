// Model instances in batches of one model, context and stream layout, and the shared material
// set bindings.
#include "render/views/models/ModelInstanceManager.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/core/material/fMaterial.h"
#include "render/models/frAtlasModelRenderer.h"
#include "render/models/frModelResources.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <strings.h>

namespace
{
constexpr uint32_t kModelDrawFlags = 0x1BF;

uint32_t ModelMaterialCount(const uint8_t* model)
{
    return model ? frModelLayout::Read<uint16_t>(model, frModelLayout::kModelMaterialCount) : 0;
}

// Yields an empty string, not null, for a missing model, table, symbol or name and for an index
// out of range, so callers can compare or look up the result directly.
const char* ModelMaterialText(const uint8_t* model, uint32_t i)
{
    const uint8_t* materials = model ? frModelLayout::Pointer(model, frModelLayout::kModelMaterials) : nullptr;
    if (!materials || i >= ModelMaterialCount(model))
        return "";
    const uint16_t symbol = frModelLayout::Read<uint16_t>(materials, i * frModelLayout::kMaterialBytes);
    const SymbolTable* symbols = SymbolTable::Global();
    const char* text = symbol && symbols ? symbols->Text(symbol) : nullptr;
    return text ? text : "";
}

// Two models name the same materials (compared without case).
bool ModelSameMaterialNames(const uint8_t* a, const uint8_t* b)
{
    // Order counts: the same names in another order do not match, because entry i of a shared
    // material set serves material i of each model using it. Two models without materials do
    // match.
    const uint32_t n = ModelMaterialCount(a);
    if (n != ModelMaterialCount(b))
        return false;
    for (uint32_t i = 0; i < n; ++i)
        if (strcasecmp(ModelMaterialText(a, i), ModelMaterialText(b, i)) != 0)
            return false;
    return true;
}
} // namespace

// Works out, for each stream mask, the layout and where each stream sits in it. Positions are
// packed: with types present for bits 0 and 4, mask 17 puts bit 0 at position 0 and bit 4 at
// position 1, and the rest get -1. A bit whose type is null also gets -1, and a mask left with no
// streams has a null layout.
ModelInstanceManager::ModelInstanceManager(frAtlasModelRenderer& atlas, frAtlasStreamType* const types[kModelStreamBits],
                                           ModelMaterialLookup* materials)
    : m_atlas(atlas), m_materials(materials)
{
    std::copy(types, types + kModelStreamBits, m_types);
    for (uint32_t mask = 0; mask < kModelLayoutCount; ++mask)
    {
        frAtlasStreamType* list[kModelStreamBits];
        uint32_t n = 0;
        for (uint32_t bit = 0; bit < kModelStreamBits; ++bit)
        {
            m_positions[mask][bit] = -1;
            if ((mask & (1u << bit)) && m_types[bit])
            {
                m_positions[mask][bit] = int32_t(n);
                list[n++] = m_types[bit];
            }
        }
        m_layouts[mask] = n ? m_atlas.GetStreamDataSet(list, n) : nullptr;
    }
}

// Only empty batches are freed, so the instances have to be destroyed first; their destructors
// also reach back into this manager.
ModelInstanceManager::~ModelInstanceManager()
{
    FreeEmptyBatches();
    m_index.clear();
}

uint32_t ModelInstanceManager::ElementSize(uint32_t bitIndex) const
{
    return m_types[bitIndex] ? m_types[bitIndex]->desc.elementSize : 0;
}

// The type must exist. AddToBatch ensures this by skipping bits at position -1, which is what the
// constructor gives a null type.
void ModelInstanceManager::InitialiseElement(uint32_t bitIndex, uint8_t* element) const
{
    const frAtlasStreamType* type = m_types[bitIndex];
    if (type->desc.initialElement)
        std::memcpy(element, type->desc.initialElement, type->desc.elementSize);
    else
        std::memset(element, 0, type->desc.elementSize);
}

// The mask is cut to six bits because it indexes the layout tables. The manager lists the instance
// but does not delete it; the instance's destructor takes it off the lists. An instance is
// returned even when it gets no batch, and its setters then have no effect on drawing.
ModelInstance* ModelInstanceManager::CreateInstance(uint32_t mask, const uint8_t* model, ResourceProvider* context,
                                                    bool unique)
{
    auto* instance = new ModelInstance(*this, mask & 63, model, context, unique);
    m_new.PushBack(instance);
    if (model && context)
        AddToBatch(model, context, instance->m_mask, unique, nullptr, instance->m_slot);
    return instance;
}

// Appends one entry to the slots, the masks and each stream of the layout, which must stay the
// same length because one index addresses them all. The batch keeps the address of slot, so slot
// must stay where it is until it is removed or the batch's pointer is redirected, as MoveTo does.
// On false nothing has been added.
bool ModelInstanceManager::AddToBatch(const uint8_t* model, ResourceProvider* context, uint32_t layoutMask,
                                      bool unique, f3dTexture* texture, ModelBatchSlot& slot)
{
    const frAtlasStreamSet* layout = m_layouts[layoutMask];
    // The unique byte is part of the key: a shared instance never joins a unique instance's batch
    // (whose material set is that instance's alone), whichever came first.
    const BatchKey key(layout, model, context, unique, texture);
    ModelInstanceBatch* batch = nullptr;
    if (!unique)
    {
        auto found = m_index.find(key);
        if (found != m_index.end())
            batch = found->second;
    }
    if (!batch)
    {
        // Without a material set (none could be made) the instance gets no batch, as without a
        // context: it is never drawn.
        ModelMaterialSetBinding* binding = FindOrCreateBinding(model, context, unique);
        if (!binding)
            return false;
        batch = new ModelInstanceBatch{model, context, layout, layoutMask, unique};
        batch->flagsPosition = m_positions[layoutMask][4];
        batch->binding = binding;
        batch->texture = texture;
        m_batches.PushBack(batch);
        m_index.emplace(key, batch);
    }
    slot.batch = batch;
    // Taken before the slot is appended, when the count still equals the index of the new entry.
    slot.index = int32_t(batch->Count());
    batch->slots.PushBack(&slot);
    // A new entry is visible in all views until SetVisibleViews narrows it.
    batch->masks.PushBack(~0u);
    for (uint32_t bit = 0; bit < kModelStreamBits; ++bit)
    {
        const int32_t position = m_positions[layoutMask][bit];
        if (position < 0)
            continue;
        // Streams are stored by packed position, not by bit. Data() is read only after the resize,
        // since growing may move the storage.
        fArray<uint8_t>& stream = batch->streams[position];
        const uint32_t size = ElementSize(bit);
        stream.ResizeUninitialised(stream.Count() + size);
        InitialiseElement(bit, stream.Data() + stream.Count() - size);
    }
    return true;
}

// Exchanges two entries in all the parallel arrays, then corrects the index in both slot records,
// through which the instances find their data.
void ModelInstanceManager::SwapInBatch(ModelInstanceBatch& batch, uint32_t a, uint32_t b)
{
    // swap_ranges requires ranges that do not overlap, so an entry cannot be swapped with itself.
    if (a == b)
        return;
    std::swap(batch.slots[a], batch.slots[b]);
    std::swap(batch.masks[a], batch.masks[b]);
    for (uint32_t bit = 0; bit < kModelStreamBits; ++bit)
    {
        const int32_t position = m_positions[batch.layoutMask][bit];
        if (position < 0)
            continue;
        const uint32_t size = ElementSize(bit);
        uint8_t* data = batch.streams[position].Data();
        std::swap_ranges(data + size_t(a) * size, data + size_t(a + 1) * size, data + size_t(b) * size);
    }
    batch.slots[a]->index = int32_t(a);
    batch.slots[b]->index = int32_t(b);
}

// Swaps the entry with the last one and cuts the tail, so the arrays stay dense without shifting.
// Removing index 1 of 5 moves entry 4 to index 1, updates its slot and leaves 4 entries. Order
// within a batch is therefore not stable. An emptied batch stays in the index until
// FreeEmptyBatches, so an instance can still join it with its materials resolved.
void ModelInstanceManager::RemoveFromBatch(ModelBatchSlot& slot)
{
    ModelInstanceBatch& batch = *slot.batch;
    const uint32_t last = batch.Count() - 1;
    SwapInBatch(batch, uint32_t(slot.index), last);
    for (uint32_t bit = 0; bit < kModelStreamBits; ++bit)
    {
        const int32_t position = m_positions[batch.layoutMask][bit];
        if (position >= 0)
            batch.streams[position].ResizeUninitialised(batch.streams[position].Count() - ElementSize(bit));
    }
    batch.slots.Erase(last);
    batch.masks.Erase(last);
    slot = ModelBatchSlot{};
}

// Changes layout or texture by joining the new batch first, copying the shared streams, then
// leaving the old one; the old data must survive until it is copied. The instance must already be
// in a batch. If the new batch cannot be had, it stays in the old one.
void ModelInstanceManager::MoveTo(ModelInstance& instance, uint32_t layoutMask, f3dTexture* texture)
{
    ModelBatchSlot old = instance.m_slot;
    ModelInstanceBatch& from = *old.batch;
    ModelBatchSlot fresh;
    if (!AddToBatch(from.model, from.context, layoutMask, from.unique, texture, fresh))
        return;
    ModelInstanceBatch& to = *fresh.batch;
    // Streams of the same type keep their element; the rest start from the type's initial one.
    for (uint32_t bit = 0; bit < kModelStreamBits; ++bit)
    {
        const int32_t source = m_positions[from.layoutMask][bit], target = m_positions[layoutMask][bit];
        if (source < 0 || target < 0)
            continue;
        const uint32_t size = ElementSize(bit);
        std::memcpy(to.streams[target].Data() + size_t(fresh.index) * size,
                    from.streams[source].Data() + size_t(old.index) * size, size);
    }
    // The old slot record is the instance's own: point the old batch's entry at a copy while it
    // is removed, then take over the new slot.
    ModelBatchSlot leaving = old;
    from.slots[uint32_t(old.index)] = &leaving;
    RemoveFromBatch(leaving);
    // The new batch still points at the local fresh record, so its entry must be redirected to the
    // instance's slot before this function returns.
    instance.m_slot = fresh;
    to.slots[uint32_t(fresh.index)] = &instance.m_slot;
    // The old entry's view mask is not carried over; the moved instance starts visible in all
    // views.
    to.masks[uint32_t(fresh.index)] = ~0u;
}

// Shares one material set between batches whose models name the same materials in the same
// context; unique batches get their own. Each batch holds one reference, given back in
// FreeEmptyBatches. The binding goes on reading names from the model that created it, so that
// record must stay loaded while other models' batches use the binding.
ModelMaterialSetBinding* ModelInstanceManager::FindOrCreateBinding(const uint8_t* model, ResourceProvider* context,
                                                                   bool unique)
{
    if (!unique)
        for (ModelMaterialSetBinding* binding : m_bindings)
            if (!binding->unique && binding->context == context && ModelSameMaterialNames(binding->model, model))
            {
                ++binding->refCount;
                return binding;
            }
    // Null on exhaustion or above the set's 8,191 materials: no binding.
    fMaterialSet* set = fMaterialSet::Allocate(ModelMaterialCount(model));
    if (!set)
        return nullptr;
    auto* binding = new ModelMaterialSetBinding{model, context, set, unique};
    m_bindings.PushBack(binding);
    ResolveMaterials(*binding);
    return binding;
}

// Each entry takes over the reference that the lookup returns, with no AddRef here. The new
// material is fetched before the old one is released, so a material that resolves to itself is not
// dropped in between. Without a lookup the entries become null.
void ModelInstanceManager::ResolveMaterials(ModelMaterialSetBinding& binding)
{
    fMaterial** slots = binding.materials->Entries();
    for (uint32_t i = 0; i < binding.materials->Count(); ++i)
    {
        fMaterial* material = m_materials ? m_materials->GetMaterialByName(ModelMaterialText(binding.model, i), binding.context)
                                          : nullptr;
        if (slots[i])
            slots[i]->Release();
        slots[i] = material;
    }
    binding.dirty = false;
}

void ModelInstanceManager::ReleaseBinding(ModelMaterialSetBinding* binding)
{
    if (--binding->refCount != 0)
        return;
    // The set's last use frees it, and the set releases the materials it holds.
    binding->materials->Release();
    if (binding->source)
        binding->source->Release();
    m_bindings.RemoveAll(binding);
    delete binding;
}

// The index i advances only past batches that are kept, because Erase brings the next batch to
// position i.
void ModelInstanceManager::FreeEmptyBatches()
{
    for (uint64_t i = 0; i < m_batches.Count();)
    {
        ModelInstanceBatch* batch = m_batches[i];
        if (batch->Count() != 0)
        {
            ++i;
            continue;
        }
        m_batches.Erase(i);
        auto found = m_index.find(BatchKey(batch->layout, batch->model, batch->context, batch->unique, batch->texture));
        // Unique batches of the same model, context, layout and texture build equal keys, so the
        // entry found may belong to another batch. It is erased only when it is this one.
        if (found != m_index.end() && found->second == batch)
            m_index.erase(found);
        ReleaseBinding(batch->binding);
        delete batch;
    }
}

// Empty batches go first, so the sink gets no submission without instances. The stream and mask
// pointers lead straight into the batches' storage, so instances must not be added, moved or
// removed while the sink still reads them.
void ModelInstanceManager::IssueDraws(ModelDrawSink& sink, const frAtlasPassState* const* lightBindings,
                                      const frAtlasShaderBindings* bindings)
{
    FreeEmptyBatches();
    for (ModelInstanceBatch* batch : m_batches)
    {
        const void* streams[kModelStreamBits] = {};
        for (uint32_t s = 0; s < kModelStreamBits; ++s)
            streams[s] = batch->streams[s].Data();
        // Resolving is put off to this point, so several changes to a binding between draws cost
        // one lookup pass.
        if (batch->binding->dirty)
            ResolveMaterials(*batch->binding);
        sink.AddInstances(batch->layout, batch->model, batch->binding->materials, lightBindings, streams,
                          batch->Count(), bindings, batch->masks.Data(), kModelDrawFlags, batch->texture);
    }
}

// Instances created since the last step move to the settled list with their changed mark cleared;
// those already settled are not touched.
void ModelInstanceManager::FrameStep()
{
    m_inFrame = false;
    for (ModelInstance* instance : m_new)
    {
        instance->changed = false;
        m_settled.PushBack(instance);
    }
    m_new.Clear();
    m_inFrame = true;
}

void ModelInstanceManager::Forget(ModelInstance* instance)
{
    // The instance is in one list or the other depending on whether FrameStep has run since its
    // creation, so both are searched.
    m_new.RemoveAll(instance);
    m_settled.RemoveAll(instance);
}

ModelInstance::ModelInstance(ModelInstanceManager& manager, uint32_t mask, const uint8_t* model,
                             ResourceProvider* context, bool unique)
    : m_manager(manager), m_mask(mask), m_model(model), m_context(context), m_unique(unique),
      m_layout(manager.m_layouts[mask])
{
}

// The batch entry has to go as well as the list entry, since the batch holds the address of
// m_slot.
ModelInstance::~ModelInstance()
{
    if (m_slot.batch)
        m_manager.RemoveFromBatch(m_slot);
    m_manager.Forget(this);
}

// Finds the instance's bytes in one stream; bit is a mask with a single bit, so 16 means index 4.
// Zero gives countr_zero 32 and is refused by the range check. The position comes from the batch's
// mask, as that is how its streams are laid out.
uint8_t* ModelInstance::Element(uint32_t bit) const
{
    if (!m_slot.batch)
        return nullptr;
    const uint32_t index = uint32_t(std::countr_zero(bit));
    if (index >= kModelStreamBits)
        return nullptr;
    const int32_t position = m_manager.m_positions[m_slot.batch->layoutMask][index];
    if (position < 0)
        return nullptr;
    return m_slot.batch->streams[position].Data() + size_t(m_slot.index) * m_manager.ElementSize(index);
}

void ModelInstance::SetTransform(const float position[3], const float orientation[4])
{
    const float record[7] = {position[0], position[1], position[2], orientation[0], orientation[1], orientation[2],
                             orientation[3]};
    // The record is 28 bytes. A smaller element takes only the front of it, so 12 bytes would hold
    // just the position, and a larger one keeps its remaining bytes.
    if (uint8_t* element = Element(kModelStreamTransform))
        std::memcpy(element, record, std::min<size_t>(sizeof(record), m_manager.ElementSize(0)));
}

// Without a flags stream the value is dropped, and GetFlags then reports all bits set.
void ModelInstance::SetFlags(uint32_t flags)
{
    if (uint8_t* element = Element(kModelStreamFlags))
        std::memcpy(element, &flags, 4);
}

uint32_t ModelInstance::GetFlags() const
{
    uint32_t flags = ~0u;
    if (const uint8_t* element = Element(kModelStreamFlags))
        std::memcpy(&flags, element, 4);
    return flags;
}

void ModelInstance::SetVisibleViews(uint32_t mask)
{
    if (m_slot.batch)
        m_slot.batch->masks[uint32_t(m_slot.index)] = mask;
}

uint32_t ModelInstance::GetVisibleViews() const
{
    return m_slot.batch ? m_slot.batch->masks[uint32_t(m_slot.index)] : ~0u;
}

// data must supply a full element of the stream's type. A stream that is not enabled is skipped.
void ModelInstance::WriteStream(uint32_t bit, const void* data)
{
    if (!(m_mask & bit))
        return;
    if (uint8_t* element = Element(bit))
        std::memcpy(element, data, m_manager.ElementSize(uint32_t(std::countr_zero(bit))));
}

// The pointer is good only until the batch changes: adding can move the storage, and a removal can
// put another instance's element at this address.
void* ModelInstance::StreamData(uint32_t bit) const
{
    return (m_mask & bit) ? Element(bit) : nullptr;
}

void ModelInstance::SetMaterialSource(ModelMaterialSource* source)
{
    ModelMaterialSetBinding* binding = m_slot.batch ? m_slot.batch->binding : nullptr;
    // A shared binding is refused because the change would reach the other instances that use it.
    if (!binding || !binding->unique)
        return;
    // The new source is referenced before the old one is released, so setting the same source
    // again cannot drop its last reference. The binding's reference is given back in
    // ReleaseBinding.
    if (source)
        source->AddRef();
    if (binding->source)
        binding->source->Release();
    binding->source = source;
    binding->dirty = true;
}

bool ModelInstance::GetLocalBounds(float centre[3], float* radius) const
{
    if (!m_slot.batch || !m_model)
        return false;
    frModelLayout::ReadModelSphere(m_model, centre, radius);
    return true;
}

// Takes the squared distance and compares it directly with the limits, which must therefore be
// squared too. With limits 100, 400 and 900, a value of 250 gives level 1, 400 also gives 1, and
// 1000 gives 3. That last result equals the level count, so callers must be ready for an index
// past the last level.
uint32_t ModelInstance::LodLevelForDistance(float distanceSquared) const
{
    if (!m_slot.batch || !m_model)
        return 0;
    const uint8_t* table = frModelLayout::Pointer(m_model, frModelLayout::kModelLods);
    if (!table)
        return 0;
    // The limits increase: binary search for the first one not below the distance.
    uint32_t lo = 0, hi = frModelLayout::Read<uint16_t>(m_model, frModelLayout::kModelLodCount);
    while (lo < hi)
    {
        const uint32_t mid = (lo + hi) / 2;
        if (frModelLayout::Read<float>(table, mid * frModelLayout::kLevelBytes) < distanceSquared)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void ModelInstance::EnableStream(uint32_t bit, bool on)
{
    const uint32_t mask = on ? (m_mask | bit) & 63 : m_mask & ~bit;
    if (mask == m_mask)
        return;
    m_mask = mask;
    m_layout = m_manager.m_layouts[mask];
    // Enabling a stream that has no type can leave the layout as it was, and then no move is
    // needed.
    if (m_slot.batch && m_slot.batch->layout != m_layout)
        m_manager.MoveTo(*this, mask, m_texture);
}

// The texture is part of the batch key, so instances with different textures are drawn in separate
// batches.
void ModelInstance::SetTexture(f3dTexture* texture)
{
    if (texture == m_texture)
        return;
    m_texture = texture;
    if (m_slot.batch)
        m_manager.MoveTo(*this, m_mask, texture);
}

uint32_t ModelInstance::MaterialCount() const
{
    return ModelMaterialCount(m_model);
}

const char* ModelInstance::MaterialName(uint32_t i) const
{
    return ModelMaterialText(m_model, i);
}
