// The atlas model renderer: stream-data types and sets, submissions, the frame's fill jobs and
// the view nodes' index tasks, the draw lists and the instanced draws.
#include "render/models/frAtlasModelRenderer.h"

#include "kestro/src/core/log/fLog.h"
#include "render/core/scene/fRenderConstants.h"
#include "render/core/scene/fRenderPass.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderView.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"
#include "render/models/frAtlasContentHash.h"
#include "render/models/frModelResources.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

// Collects a frame's model submissions, fills one structured buffer per stream type, picks each
// view's visible instances and issues sorted instanced draws. AddInstances files items and draws;
// Prepare maps the buffers and starts the fill jobs and one index task per view; Finish waits and
// unmaps; CollectDraws sorts a view's records, which DrawBucket, DrawCasterBucket or DrawAlphaRun
// then draw. Stream buffers are shared by the views, while index buffer, output ranges and cursor
// belong to a view node. Submitted arrays are referenced and not copied, so they must stay valid
// until the frame's lists are reset.
KESTRO_LOG_CHANNEL(g_logAtlasModel, "frAtlasModel");

using namespace frModelLayout;

namespace
{
constexpr uint32_t kAtlasInstanceIndexFormat = 18;
// The flag word as this code reads it: the low nine bits index the view mask table, bits 1 to 3
// must not all be zero if the instance is to be seen, and bits 15 to 17 hold the level bucket. The
// visible bits lie inside the class bits, so changing one of them also changes the class.
constexpr uint32_t kAtlasBucketShift = 15, kAtlasBucketMask = 7, kAtlasVisibleBits = 0xE, kAtlasClassMask = 0x1FF;
// An instance flagged highlighted; its channels are the flag element's bits 10 to 13.
constexpr uint32_t kAtlasHighlightedBit = 0x40;
constexpr uint32_t kAtlasBuckets = 8;
constexpr uint32_t kAtlasListKind = 4, kAtlasStripKind = 5;

const float kAtlasTransformInitial[7] = {0, 0, 0, 0, 0, 0, 1};
const uint32_t kAtlasFlagInitial = 0x1BF;

// The order has to agree with kTransform, kAnimation and kFlag. The constructor registers these
// types first, so a row's place here becomes the type's index and its container's index.
const frAtlasStreamTypeDesc kAtlasBuiltInTypes[4] = {
    {"gfrAtlasModelTransformStreamData", "gfrAtlasModelTransformStreamDataEnable", nullptr, 28, 0, kAtlasTransformInitial},
    {"gfrAnimationInstanceData", "gfrAnimationInstanceDataEnable", "gfrAnimationData", 4, 48, nullptr},
    {"gfrAtlasModelMaterialInstanceData", "gfrAtlasModelMaterialInstanceDataEnable", "gfrAtlasModelMaterialParameterData", 32, 32,
     nullptr},
    {"gfrAtlasModelFlagInstanceData", "gfrAtlasModelFlagInstanceDataEnable", nullptr, 4, 0, &kAtlasFlagInitial},
};

// Keeps the list sorted and free of duplicates, so that a key's position can serve as a small
// dense digit. Inserting 40, 10 and 40 leaves 10 and 40, at positions 0 and 1.
void AtlasInsertSorted(std::vector<uint64_t>& list, uint64_t key)
{
    auto it = std::lower_bound(list.begin(), list.end(), key);
    if (it == list.end() || *it != key)
        list.insert(it, key);
}

// Meaningful only for a key that was inserted before: for a missing one it gives the position of
// the next larger key, or the list's size.
uint64_t AtlasPosition(const std::vector<uint64_t>& list, uint64_t key)
{
    return uint64_t(std::lower_bound(list.begin(), list.end(), key) - list.begin());
}

// One element of zeros, to be bound while a stream is off. The byte count is also the element
// size, which is passed in 16 bits.
f3dBuffer* AtlasZeroBuffer(f3dDevice* device, uint32_t bytes)
{
    if (!device || !bytes)
        return nullptr;
    std::vector<uint8_t> zeros(bytes, 0);
    return device->CreateBuffer(0, 1, kf3dBuffer_Structured | kf3dBuffer_Immutable, uint16_t(bytes), zeros.data());
}

void AtlasRelease(f3dBuffer*& buffer)
{
    if (buffer)
        buffer->Release();
    buffer = nullptr;
}

struct AtlasFillJobArgs
{
    const frAtlasModelRenderer::FillJob* job;
};
// Constructions less destructions, for the render reports.
std::atomic<uint32_t> g_atlasLiveRenderers{0};

} // namespace

frAtlasShaderBindings::~frAtlasShaderBindings()
{
    for (Entry& e : m_entries)
        AtlasRelease(e.buffer);
}

// Without a name or a parameter table the entry gets parameter 0, which Apply passes over. The
// entry holds a reference of its own on the buffer.
void frAtlasShaderBindings::Set(uint32_t index, f3dBuffer* buffer, const char* name)
{
    if (index >= m_entries.size())
        m_entries.resize(size_t(index) + 1);
    Entry& e = m_entries[index];
    AtlasRelease(e.buffer);
    if (buffer)
        buffer->AddRef();
    e.buffer = buffer;
    e.parameter = m_parameters && name ? m_parameters->Find(name) : 0;
}

// Switching off writes null to the same parameters, so the buffers of one run are not still bound
// for the next.
void frAtlasShaderBindings::Apply(bool on) const
{
    for (const Entry& e : m_entries)
        if (e.parameter && m_parameters)
            m_parameters->SetBuffer(e.parameter, on ? e.buffer : nullptr);
}

// View nodes.

frAtlasModelRendererViewNode::frAtlasModelRendererViewNode(frAtlasModelRenderer* renderer, fRenderView* view)
    : m_renderer(renderer), m_view(view)
{
}

frAtlasModelRendererViewNode::~frAtlasModelRendererViewNode()
{
    // A buffer that is still mapped has to be unlocked before its reference is given up.
    if (m_mapped && m_indexBuffer)
        m_indexBuffer->Unlock();
    AtlasRelease(m_indexBuffer);
    const int32_t slot = m_renderer->Slot();
    // The view's slot is cleared only if it holds this node. CreateViewNode leaves an occupied
    // slot as it is, so the entry may belong to another object.
    if (m_view && slot >= 0 && uint32_t(slot) < m_view->RendererCount() && m_view->RendererRecords()[slot] == this)
        m_view->RendererRecords()[slot] = nullptr;
}

// Without a context the bit is 0. It then matches no mask, and the index task keeps no instance
// for the view.
uint32_t frAtlasModelRendererViewNode::ViewBit() const { return m_view && m_view->Context() ? m_view->Context()->Bit() : 0; }

void frAtlasModelRendererViewNode::ScheduleInstanceBuffer(f3dDevice* device, uint32_t size, const uint32_t* viewMaskTable,
                                                          TaskCounter* counter, bool runHere)
{
    if (size == 0 || !device)
        return;
    // The buffer only ever grows: one that is large enough is used again, and a smaller one is
    // dropped and made anew below.
    if (m_indexBuffer && m_indexBuffer->ElementCount() < size)
        AtlasRelease(m_indexBuffer);
    if (!m_indexBuffer)
    {
        // Rounds up to whole granules, so that a slowly rising instance count does not make a new
        // buffer each frame. If the granule were 1000, a size of 1001 would give 2000 elements.
        const uint32_t count = (size + kIndexGranule - 1) / kIndexGranule * kIndexGranule;
        m_indexBuffer = device->CreateBuffer(0, count, kf3dBuffer_Vertex | kf3dBuffer_CpuWrite, 4, nullptr);
    }
    m_mapped = m_indexBuffer ? static_cast<uint32_t*>(m_indexBuffer->Lock(m_indexBuffer->ElementCount())) : nullptr;
    if (!m_mapped)
    {
        // No task is started, so the outputs stay as empty as ResetFrame left them, and
        // BuildDrawList finds no range for this view.
        fLogWarn(g_logAtlasModel, "frAtlasModel", "a view's instance index buffer could not be made or mapped; the view draws no models");
        return;
    }
    m_viewMasks = viewMaskTable;
    // The record is a member and not a local, because a scheduled task can run after this function
    // has returned.
    m_task = TaskRecord{};
    m_task.function = &frAtlasModelRenderer::IndexTask;
    m_task.userData = this;
    m_task.name = "frAtlasModelRendererViewNode::ExecuteInstanceBufferTask";
    if (TaskScheduler::Get() && !runHere)
        TaskScheduler::Schedule(&m_task, counter);
    else
        ExecuteInstanceBufferTask();
}

// Writes the numbers of the instances this view sees into its index buffer and notes, per item,
// where each level bucket starts and how many it has. An item stays inside its own range from
// first to first plus count. A submission with several stream types has one item per type, and
// these write the same numbers to the same range.
void frAtlasModelRendererViewNode::ExecuteInstanceBufferTask()
{
    const uint32_t b = ViewBit();
    const uint32_t capacity = m_indexBuffer ? m_indexBuffer->ElementCount() : 0;
    // Each of the eight lists has room for the whole buffer's capacity, so an item whose instances
    // all fall in one bucket still fits.
    if (m_scratch.size() < uint64_t(kAtlasBuckets) * capacity)
        m_scratch.resize(size_t(kAtlasBuckets) * capacity);
    uint32_t* lists[kAtlasBuckets];
    for (uint32_t k = 0; k < kAtlasBuckets; ++k)
        lists[k] = m_scratch.data() + uint64_t(k) * capacity;
    m_outputs.clear();
    // A highlight view shares its main view's context, so the view masks pass every instance the
    // main view sees: it keeps only those whose flag element marks them highlighted (the mask
    // program reads their channels from it; an item without a flag stream names none).
    const bool highlightOnly = m_view && m_view->Pass() && (m_view->Pass()->Kind() & fRenderPass::kHighlight);
    for (uint32_t c = 0; c < m_renderer->TypeCount(); ++c)
        for (const frAtlasInstanceItem& item : m_renderer->Container(c).items)
        {
            // The item's output index is its position in this walk, the same in every view;
            // Prepare wrote it before the tasks started.
            m_outputs.push_back(frAtlasOutputRecord{});
            frAtlasOutputRecord& out = m_outputs.back();
            // The blank record is pushed before this test, so the items that follow keep their
            // place in the walk.
            if (!m_mapped)
                continue;
            // The item's fields and the mapping in locals: the index stores are uint32_t and,
            // without strict aliasing, would otherwise reload them on every element.
            const uint32_t first = item.first;
            const uint32_t count = item.count;
            const uint32_t* const masks = item.masks;
            uint32_t* const mapped = m_mapped;
            if (const uint32_t* const flags = item.flagData)
            {
                const uint32_t* const viewMasks = m_viewMasks;
                uint32_t counts[kAtlasBuckets] = {};
                for (uint32_t k = 0; k < count; ++k)
                {
                    const uint32_t o = flags[k];
                    if (!(o & kAtlasVisibleBits) || (highlightOnly && !(o & kAtlasHighlightedBit)))
                        continue;
                    // Masks given with the submission replace the class table; with neither, the
                    // mask is 0 and the instance is dropped. For a flag word of 0x8002 and no own
                    // masks, the class is 2 and the bucket 1, so the instance goes into list 1 if
                    // viewMasks[2] has this view's bit.
                    const uint32_t t = masks ? masks[k] : (viewMasks ? viewMasks[o & kAtlasClassMask] : 0);
                    if (b & t)
                    {
                        const uint32_t bucket = (o >> kAtlasBucketShift) & kAtlasBucketMask;
                        lists[bucket][counts[bucket]++] = first + k;
                    }
                }
                // The buckets are packed one after another from the item's first element. With
                // first 100 and counts of 3, 0 and 2, they start at 100, 103 and 103. An instance
                // enters at most one list, so the sum cannot pass the item's count.
                uint32_t at = first;
                for (uint32_t k = 0; k < kAtlasBuckets; ++k)
                {
                    std::memcpy(mapped + at, lists[k], sizeof(uint32_t) * counts[k]);
                    out.buckets[k] = {at, counts[k]};
                    at += counts[k];
                }
                continue;
            }
            // Without a flag stream one packed word speaks for the whole item, so its instances
            // share one class and one bucket. The other buckets keep the blank record's values.
            const uint32_t m = item.packed;
            uint32_t n = 0;
            if (!(m & kAtlasVisibleBits) || highlightOnly)
                n = 0;
            else if (masks)
            {
                uint32_t* const to = mapped + first;
                for (uint32_t l = 0; l < count; ++l)
                    if (b & masks[l])
                        to[n++] = first + l;
            }
            else if (m_viewMasks && (b & m_viewMasks[m & kAtlasClassMask]))
            {
                // The class mask holds for all instances of the item, so the whole range is
                // written without a test per element.
                uint32_t* const to = mapped + first;
                for (uint32_t l = 0; l < count; ++l)
                    to[l] = first + l;
                n = count;
            }
            out.buckets[(m >> kAtlasBucketShift) & kAtlasBucketMask] = {first, n};
        }
}

void frAtlasModelRendererViewNode::ResetFrame()
{
    m_outputs.clear();
    m_records.clear();
    m_cursor = 0;
}

// The renderer.

frAtlasModelRenderer::frAtlasModelRenderer(fRenderPipeline* pipeline, frAtlasEffectParameters* parameters, const uint32_t* viewMaskTable)
    : fRenderer(pipeline), m_device(pipeline ? pipeline->Device() : nullptr), m_parameters(parameters), m_viewMasks(viewMaskTable)
{
    // The object still works without a slot but stays idle: AddInstances and CreateViewNode both
    // return early on a negative slot.
    if (m_slot < 0)
        fLogWarn(g_logAtlasModel, "frAtlasModel", "the scene renderer's renderer table is full; atlas models are not drawn");
    if (m_device)
    {
        const f3dVertexElementDesc element{kAtlasInstanceIndexFormat, "position", 7};
        m_instanceLayout = m_device->GetInputLayout(&element, 1, 2);
        m_emptyLayout = m_device->GetInputLayout(nullptr, 0, 1);
    }
    frAtlasStreamType* builtIn[4];
    // The type table is still empty here, so the row number becomes the type's index.
    for (uint32_t i = 0; i < 4; ++i)
        builtIn[i] = RegisterStreamDataType(kAtlasBuiltInTypes[i]);
    // Made in this order, the sets get the ids 0, 1 and 2, and a set's id is a digit of the draw
    // key. The third call passes two neighbouring pointers of the array, beginning at kTransform.
    GetStreamDataSet(&builtIn[kTransform], 1);
    GetStreamDataSet(&builtIn[kAnimation], 1);
    GetStreamDataSet(&builtIn[kTransform], 2);
    g_atlasLiveRenderers.fetch_add(1, std::memory_order_relaxed);
    m_cameraParameter = m_parameters ? m_parameters->Find("gInstancedCameraPosition") : 0;
    m_worldToClipParameter = m_parameters ? m_parameters->Find("gInstancedWorldToClip") : 0;
    if (m_slot >= 0)
        AnnounceExisting();
}

uint32_t frAtlasModelRenderer::LiveRenderers() { return g_atlasLiveRenderers.load(std::memory_order_relaxed); }

frAtlasModelRenderer::~frAtlasModelRenderer()
{
    g_atlasLiveRenderers.fetch_sub(1, std::memory_order_relaxed);
    // Has to run before anything is deleted: fill jobs and index tasks read the containers, types
    // and nodes, and mapped buffers must be unlocked before they are released.
    Finish();
    if (m_slot >= 0)
        AnnounceRemoval();
    for (frAtlasModelRendererViewNode* n : m_nodes)
        delete n;
    for (frAtlasContainer& c : m_containers)
        AtlasRelease(c.buffer);
    for (frAtlasStreamType* t : m_types)
    {
        AtlasRelease(t->defaultElements);
        AtlasRelease(t->defaultExtra);
        delete t;
    }
    for (frAtlasStreamSet* s : m_sets)
        delete s;
    if (m_instanceLayout)
        m_instanceLayout->Release();
    if (m_emptyLayout)
        m_emptyLayout->Release();
}

// A type and its container are appended together, so one index addresses both vectors. FillJobTask
// and Prepare depend on that when they take a container's element size from the type at the same
// place.
frAtlasStreamType* frAtlasModelRenderer::RegisterStreamDataType(const frAtlasStreamTypeDesc& desc)
{
    auto* t = new frAtlasStreamType{desc, uint32_t(m_types.size()), AtlasZeroBuffer(m_device, desc.elementSize),
                                    desc.extraParameter ? AtlasZeroBuffer(m_device, desc.extraSize) : nullptr, 0, 0, 0};
    if (m_parameters)
    {
        t->bufferParameter = m_parameters->Find(desc.bufferParameter);
        t->enableParameter = m_parameters->Find(desc.enableParameter);
        t->extraParameter = desc.extraParameter ? m_parameters->Find(desc.extraParameter) : 0;
    }
    m_types.push_back(t);
    m_containers.emplace_back();
    // Instances already numbered this frame have no elements of the new type.
    m_containers.back().total = m_containers.size() > 1 ? m_containers.front().total : 0;
    return t;
}

frAtlasStreamType* frAtlasModelRenderer::FindStreamDataType(const char* bufferParameter) const
{
    for (frAtlasStreamType* t : m_types)
        if (bufferParameter && t->desc.bufferParameter && std::strcmp(t->desc.bufferParameter, bufferParameter) == 0)
            return t;
    return nullptr;
}

// Types are matched in any order, and the set made first fixes the order for later callers.
// AddInstances reads its data array in the order of the returned set's types: after a set of A and
// B was made, asking for B and A returns the one with A first, and data[0] must be A's.
frAtlasStreamSet* frAtlasModelRenderer::GetStreamDataSet(frAtlasStreamType* const* types, uint32_t n)
{
    for (frAtlasStreamSet* s : m_sets)
    {
        if (s->types.size() != n)
            continue;
        bool all = true;
        for (frAtlasStreamType* t : s->types)
            all &= std::find(types, types + n, t) != types + n;
        if (all)
            return s;
    }
    // The id is the set's position in m_sets. BuildDrawList uses it as a digit whose range is the
    // number of sets, so ids have to stay dense.
    auto* s = new frAtlasStreamSet{{}, uint64_t(m_sets.size())};
    for (uint32_t i = 0; i < n; ++i)
        if (types[i] && std::find(s->types.begin(), s->types.end(), types[i]) == s->types.end())
            s->types.push_back(types[i]);
    m_sets.push_back(s);
    return s;
}

// Files one item per stream type of the set, and a single draw in the container of the set's first
// type. The data, mask, material and state pointers are kept as given and read later by the tasks
// and the draws.
void frAtlasModelRenderer::AddInstances(const frAtlasStreamSet* set, const uint8_t* model, uint32_t lodBucket,
                                        const frAtlasMaterial* const* materials, const frAtlasPassState* const* passStates,
                                        const void* const* data, uint32_t count, const frAtlasShaderBindings* bindings,
                                        const uint32_t* masks, uint32_t flags)
{
    // A renderer without a renderer index has no view nodes: nothing it takes would be drawn.
    if (count == 0 || m_slot < 0 || !set || set->types.empty() || !model)
        return;
    // The pointer goes into the items of all the submission's types, so the index task selects the
    // same instances whichever of those items it is walking.
    const uint32_t* flagData = nullptr;
    for (size_t i = 0; i < set->types.size(); ++i)
        if (set->types[i]->index == kFlag)
            flagData = static_cast<const uint32_t*>(data[i]);
    // The level bucket replaces bits 15 to 17 of the flags, and the visible bits are forced on, so
    // an item without a flag stream is not taken for hidden. A bucket of 2 with flags of 0 gives
    // 0x1000E. The forced bits are also class bits, so that item reads entry 14 of the view masks.
    const uint32_t packed = ((lodBucket & kAtlasBucketMask) << kAtlasBucketShift) | (flags & ~(kAtlasBucketMask << kAtlasBucketShift)) |
                            kAtlasVisibleBits;
    uint32_t firstItem = 0;
    for (size_t i = 0; i < set->types.size(); ++i)
    {
        frAtlasContainer& c = m_containers[set->types[i]->index];
        if (i == 0)
            firstItem = uint32_t(c.items.size());
        // The container's total before this submission is the item's first element. The output
        // index of ~0u stands until Prepare numbers the items, and BuildDrawList turns such a
        // value away.
        c.items.push_back({static_cast<const uint8_t*>(data[i]), flagData, masks, packed, c.total, count, ~0u});
    }
    // Every container moves on, also those whose type the set lacks, so an instance has the same
    // number in all stream buffers and one index buffer can serve them together. After submissions
    // of 10 and 5 instances each total is 15, and the second submission began at 10.
    for (frAtlasContainer& c : m_containers)
        c.total += count;
    // The draw starts with all pass bits set and a part mask of 255, which DrawAlphaRun takes as
    // the whole mesh.
    frAtlasDrawItem draw{bindings, model, passStates, materials, ~0u, 255, set, firstItem, m_submitTally};
    if (splitsCasters)
    {
        // Compared with the submission in the same place the frame before: submitters issue
        // theirs in a stable order, and one added or removed makes those after it moving for a
        // frame, which only costs that frame's kept depth.
        const size_t place = m_content.size();
        bool animated = false;
        for (const frAtlasStreamType* type : set->types)
            animated = animated || type->index == kAnimation;
        draw.content = SubmissionContent(set, model, lodBucket, materials, passStates, data, count, bindings, masks, flags);
        // An animated submission is never static, even if its hash is the same as before. With no
        // hashes from a previous frame, every submission counts as moving.
        draw.staticCaster = !animated && place < m_lastContent.size() && m_lastContent[place] == draw.content;
        // Hashes of animated submissions are stored too: leaving them out would shift the places
        // of those after them and compare the wrong pairs in the next frame.
        m_content.push_back(draw.content);
    }
    m_containers[set->types[0]->index].draws.push_back(draw);
    // Every buffer set the model's meshes draw from is a digit of the key.
    const uint8_t* meshes = Pointer(model, kModelMeshes);
    for (uint32_t k = 0; meshes && k < Read<uint16_t>(model, kModelMeshCount); ++k)
        AtlasInsertSorted(m_bufferSetKeys, Read<uint64_t>(meshes + uint64_t(k) * kMeshBytes, kMeshBufferSet));
    // A null bindings pointer is entered like any other, so that AtlasPosition finds a digit for
    // submissions without bindings.
    AtlasInsertSorted(m_bindingKeys, uint64_t(reinterpret_cast<uintptr_t>(bindings)));
}

// Equal values are taken as equal submissions. The arrays are mixed by content, since a submitter
// may fill the same memory with new values. The part mask is not covered, because it can be set
// after the submission; UpdateStaticRevision adds it.
uint64_t frAtlasModelRenderer::SubmissionContent(const frAtlasStreamSet* set, const uint8_t* model, uint32_t lodBucket,
                                                 const frAtlasMaterial* const* materials, const frAtlasPassState* const* passStates,
                                                 const void* const* data, uint32_t count, const frAtlasShaderBindings* bindings,
                                                 const uint32_t* masks, uint32_t flags) const
{
    uint64_t h = AtlasMixPointer(AtlasMixPointer(AtlasMixPointer(0, set), model), bindings);
    h = AtlasMixWord(h, (uint64_t(lodBucket) << 32) | flags);
    h = AtlasMixWord(h, count);
    // The materials' programs by pointer: a re-skin swaps materials or their programs.
    const uint16_t materialCount = Read<uint16_t>(model, kModelMaterialCount);
    for (uint16_t m = 0; materials && m < materialCount; ++m)
    {
        h = AtlasMixPointer(h, materials[m]);
        for (uint32_t k = 0; materials[m] && k < frAtlasMaterial::kMaxPasses; ++k)
            h = AtlasMixPointer(h, materials[m]->programs[k]);
    }
    for (uint32_t k = 0; passStates && k < frAtlasMaterial::kMaxPasses; ++k)
        h = AtlasMixPointer(h, passStates[k]);
    // Every stream's elements (the transforms, the flag words with their level-of-detail
    // buckets and visibility) and the view masks.
    for (size_t i = 0; i < set->types.size(); ++i)
        if (data[i])
            h = AtlasMixBytes(h, data[i], uint64_t(count) * set->types[i]->desc.elementSize);
        else
            h = AtlasMixWord(h, ~0ull);
    if (masks)
        h = AtlasMixBytes(h, masks, uint64_t(count) * sizeof(uint32_t));
    return h;
}

// Turns on the hashing in AddInstances and the update in BeginRender. The published address is
// that of a member, so it can be read only while this renderer exists.
void frAtlasModelRenderer::KeepStaticCasters()
{
    splitsCasters = true;
    staticCasterRevision = &m_staticRevision;
}

void frAtlasModelRenderer::UpdateStaticRevision()
{
    // The static set in the containers' order (the same for the same submissions), with the
    // sub-part masks set after submission, the visibility classes' view masks and the views'
    // level biases, which pick what the static instances draw in each view.
    uint64_t h = 0;
    uint32_t statics = 0;
    for (const frAtlasContainer& c : m_containers)
        for (const frAtlasDrawItem& item : c.draws)
            if (item.staticCaster)
            {
                // The mix depends on order, so the same static submissions in another order count
                // as a different set.
                h = AtlasMixWord(AtlasMixWord(h, item.content), item.partMask);
                ++statics;
            }
    h = AtlasMixWord(h, statics);
    // The 512 entries are the ones a class index can reach, since kAtlasClassMask is 0x1FF. A
    // table given to the constructor must be at least that long.
    if (m_viewMasks)
        h = AtlasMixBytes(h, m_viewMasks, 512 * sizeof(uint32_t));
    for (const frAtlasModelRendererViewNode* n : m_nodes)
        h = AtlasMixWord(AtlasMixPointer(h, n->View()), n->levelBias);
    m_staticSubmissions = statics;
    // The revision moves only when the combined value differs, so depth kept for the static
    // casters can be used again through frames in which nothing static changed.
    if (h != m_staticSet)
    {
        m_staticSet = h;
        m_staticRevision.fetch_add(1, std::memory_order_release);
    }
}

// Called at frame setup and not with ResetLists: the keys belong to the submissions that follow.
void frAtlasModelRenderer::Reset()
{
    m_bufferSetKeys.clear();
    m_bindingKeys.clear();
}

// Copies a run of items to their places in the mapped stream buffer. Items of one container have
// separate ranges, so jobs can run at the same time without a lock. Ranges of items without data,
// and of submissions that lack this type, are not written.
void frAtlasModelRenderer::FillJobTask(void* argument)
{
    const FillJob& job = *static_cast<const FillJob*>(argument);
    const frAtlasContainer& c = job.owner->m_containers[job.container];
    const uint32_t size = job.owner->m_types[job.container]->desc.elementSize;
    auto* out = static_cast<uint8_t*>(c.mapped);
    for (uint32_t i = job.firstItem; i < job.firstItem + job.itemCount; ++i)
    {
        const frAtlasInstanceItem& item = c.items[i];
        if (item.data)
            std::memcpy(out + uint64_t(item.first) * size, item.data, uint64_t(item.count) * size);
    }
}

void frAtlasModelRenderer::IndexTask(void* node) { static_cast<frAtlasModelRendererViewNode*>(node)->ExecuteInstanceBufferTask(); }

void frAtlasModelRenderer::Prepare()
{
    // One preparation per frame: later calls do nothing until Finish clears the flag.
    if (m_prepared)
        return;
    m_prepared = true;
    // Tells the next FrameSetup that lists were prepared, so it can drop them if no EndRender did.
    m_listsPending = true;
    m_jobs.clear();
    uint32_t largest = 0;
    uint64_t frameBytes = 0;
    for (uint32_t ci = 0; ci < m_containers.size(); ++ci)
    {
        frAtlasContainer& c = m_containers[ci];
        largest = std::max(largest, c.total);
        if (c.total == 0)
            continue;
        const uint32_t size = m_types[ci]->desc.elementSize;
        frameBytes += uint64_t(size) * c.total;
        // A buffer is replaced only when the total has outgrown it. The new one has exactly this
        // frame's total.
        if (c.buffer && c.buffer->ElementCount() < c.total)
            AtlasRelease(c.buffer);
        if (!c.buffer && m_device)
            c.buffer = m_device->CreateBuffer(0, c.total, kf3dBuffer_Structured | kf3dBuffer_CpuWrite, uint16_t(size), nullptr);
        c.mapped = c.buffer ? c.buffer->Lock(c.total) : nullptr;
        if (!c.mapped)
        {
            // The container gets no fill jobs this frame; the other containers and the view tasks
            // still go ahead.
            fLogWarn(g_logAtlasModel, "frAtlasModel", "stream buffer %u could not be made or mapped this frame", ci);
            continue;
        }
        // Jobs of about kJobBytes: the item that crosses the limit closes its job.
        uint64_t sum = 0;
        uint32_t first = 0;
        for (uint32_t i = 0; i < c.items.size(); ++i)
        {
            // With a limit of 100 bytes, items of 60, 60 and 30 bytes make two jobs: the second
            // item brings the sum to 120 and closes a job of two, and the third is picked up by
            // the push after the loop.
            sum += uint64_t(size) * c.items[i].count;
            if (sum > kJobBytes)
            {
                m_jobs.push_back({this, ci, first, i + 1 - first});
                first = i + 1;
                sum = 0;
            }
        }
        if (first < c.items.size())
            m_jobs.push_back({this, ci, first, uint32_t(c.items.size()) - first});
    }
    // Every view task walks the items in the same order: the output index is the walk position.
    uint32_t position = 0;
    for (frAtlasContainer& c : m_containers)
        for (frAtlasInstanceItem& item : c.items)
            item.outputIndex = position++;
    m_counter.value.store(0, std::memory_order_relaxed);
    // Both vectors have their final size before the first task is scheduled. Tasks hold pointers
    // to their elements, which would move if either vector grew during the loop.
    m_jobRecords.assign(m_jobs.size(), TaskRecord{});
    // A small frame is filled on the calling thread, view tasks included, so nothing is scheduled
    // for it.
    const bool runHere = frameBytes <= kInlineBytes;
    for (size_t j = 0; j < m_jobs.size(); ++j)
    {
        TaskRecord& r = m_jobRecords[j];
        r.function = &FillJobTask;
        r.userData = &m_jobs[j];
        r.name = "frAtlasStreamDataContainerJob::Execute";
        if (TaskScheduler::Get() && !runHere)
            TaskScheduler::Schedule(&r, &m_counter);
        else
            FillJobTask(&m_jobs[j]);
    }
    // The index buffer needs a place for each instance number, so the largest total decides. The
    // minimum means that a view asks for a buffer even in a frame without instances.
    const uint32_t indexCount = std::max(largest, kMinIndexCount);
    for (frAtlasModelRendererViewNode* n : m_nodes)
        n->ScheduleInstanceBuffer(m_device, indexCount, m_viewMasks, &m_counter, runHere);
}

void frAtlasModelRenderer::WaitForFrameTasks()
{
    if (TaskScheduler::Get())
        TaskScheduler::WaitForCounter(&m_counter);
}

void frAtlasModelRenderer::Finish()
{
    // The wait has to come before the unlocks, because running tasks still write through the
    // mapped pointers. A second call finds those pointers null and unlocks nothing.
    WaitForFrameTasks();
    m_prepared = false;
    for (frAtlasContainer& c : m_containers)
        if (c.mapped)
        {
            c.buffer->Unlock();
            c.mapped = nullptr;
        }
    for (frAtlasModelRendererViewNode* n : m_nodes)
        if (n->m_mapped)
        {
            n->m_indexBuffer->Unlock();
            n->m_mapped = nullptr;
        }
}

void frAtlasModelRenderer::ResetLists()
{
    m_listsPending = false;
    // This frame's hashes become what the next frame is compared with. Two resets without
    // submissions in between would leave the comparison list empty, and all submissions would
    // count as moving; m_listsPending keeps FrameSetup from repeating the reset of EndRender.
    m_lastContent.swap(m_content);
    m_content.clear();
    for (frAtlasModelRendererViewNode* n : m_nodes)
        n->ResetFrame();
    for (frAtlasContainer& c : m_containers)
    {
        c.items.clear();
        c.draws.clear();
        c.total = 0;
    }
}

frAtlasModelRendererViewNode* frAtlasModelRenderer::ViewNode(fRenderView* view) const
{
    for (frAtlasModelRendererViewNode* n : m_nodes)
        if (n->m_view == view)
            return n;
    return nullptr;
}

void frAtlasModelRenderer::CreateViewNode(fRenderView* view)
{
    // Without a renderer index there is no slot of the view to file a node in.
    if (m_slot < 0 || !view || ViewNode(view))
        return;
    // The node is filed in m_nodes even if the view's slot is already taken, and ViewNode searches
    // that list and not the view's table.
    auto* node = new frAtlasModelRendererViewNode(this, view);
    // The view's own level-of-detail bias (its context's).
    if (view->Context())
        node->levelBias = view->Context()->modelLodBias;
    if (uint32_t(m_slot) < view->RendererCount() && !view->RendererRecords()[m_slot])
        view->RendererRecords()[m_slot] = node;
    m_nodes.push_back(node);
}

// The node's index task must have ended before this is called, since the task writes through the
// node and its mapped buffer.
void frAtlasModelRenderer::DestroyViewNode(fRenderView* view)
{
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i]->m_view == view)
        {
            delete m_nodes[i];
            m_nodes.erase(m_nodes.begin() + std::ptrdiff_t(i));
            return;
        }
}

// The buffer and its enable flag are switched together, so a stream that is off reads the default
// element. The extra buffer is not set when switching on, only put back to its default when
// switching off.
void frAtlasModelRenderer::BindTypes(const frAtlasStreamSet* set, bool on)
{
    if (!m_parameters)
        return;
    for (frAtlasStreamType* t : set->types)
    {
        m_parameters->SetBuffer(t->bufferParameter, on ? m_containers[t->index].buffer : t->defaultElements);
        m_parameters->SetInt(t->enableParameter, on ? 1 : 0);
        if (!on && t->desc.extraParameter)
            m_parameters->SetBuffer(t->extraParameter, t->defaultExtra);
    }
}

// Goes through all registered types and not just one set's, which gives a known starting state
// whatever was bound before.
void frAtlasModelRenderer::SwitchAllOff()
{
    if (!m_parameters)
        return;
    for (frAtlasStreamType* t : m_types)
    {
        m_parameters->SetInt(t->enableParameter, 0);
        m_parameters->SetBuffer(t->bufferParameter, t->defaultElements);
        if (t->desc.extraParameter)
            m_parameters->SetBuffer(t->extraParameter, t->defaultExtra);
    }
}

// Makes a record for each mesh of each level bucket that has visible instances, sorts the records
// by key and returns the combined flags of their programs. 0 is returned when the view has no node
// or nothing to draw. The view's index task must have finished, as the ranges are read from its
// output.
uint32_t frAtlasModelRenderer::BuildDrawList(fRenderView* view, const frAtlasPass& pass, f3dContext*)
{
    frAtlasModelRendererViewNode* node = ViewNode(view);
    SwitchAllOff();
    if (!node)
        return 0;
    node->m_records.clear();
    node->m_cursor = 0;
    node->m_drawnInstances.store(0, std::memory_order_relaxed);
    node->m_drawnStatic.store(0, std::memory_order_relaxed);
    node->m_heldStatic.store(0, std::memory_order_relaxed);
    uint64_t heldStatic = 0;
    if (m_bufferSetKeys.empty())
        return 0;
    const uint64_t L = ModelLayoutCacheCount(), V = m_bufferSetKeys.size(), B = m_bindingKeys.size(), S = m_sets.size();
    const uint64_t P = pass.passStateRange, R = pass.programRange, C = pass.classRange;
    // The ranges are the weights of the key's digits. A zero would cancel the digits above it, so
    // an empty range leaves the list empty.
    if (L * V * B * S * P * R * C == 0)
        return 0;
    const uint32_t bias = node->levelBias;
    uint32_t flags = 0;
    for (const frAtlasContainer& c : m_containers)
        for (const frAtlasDrawItem& item : c.draws)
        {
            // The item of the set's first type stands for the whole submission, since its sibling
            // items received the same ranges.
            const frAtlasInstanceItem& first = m_containers[item.set->types[0]->index].items[item.firstItem];
            if (first.outputIndex >= node->m_outputs.size())
                continue;
            const frAtlasOutputRecord& out = node->m_outputs[first.outputIndex];
            const uint32_t n = Read<uint16_t>(item.model, kModelLodCount);
            const uint8_t* levels = Pointer(item.model, kModelLods);
            const uint8_t* refs = Pointer(item.model, kModelMeshRefs);
            const uint8_t* meshes = Pointer(item.model, kModelMeshes);
            // The output record has eight buckets whatever level count the model's file gives.
            for (uint32_t k = 0; k < std::min(n, uint32_t(kAtlasBuckets)); ++k)
            {
                if (out.buckets[k].count == 0)
                    continue;
                // The bias moves the level that is drawn and not the bucket it takes its instances
                // from. With three levels and a bias of 1, buckets 0, 1 and 2 draw levels 1, 2 and
                // 2. The record therefore keeps both level and k.
                const uint32_t level = std::min(bias + k, n - 1);
                const uint8_t* e = levels + uint64_t(level) * kLevelBytes;
                for (uint32_t r = Read<uint16_t>(e, kLevelFirstMeshRef); r < Read<uint16_t>(e, kLevelEndMeshRef); ++r)
                {
                    const frAtlasMaterial* material = item.materials ? item.materials[Read<uint16_t>(refs, r * kMeshRefBytes + kMeshRefMaterial)] : nullptr;
                    const frAtlasProgram* program = material && pass.index < frAtlasMaterial::kMaxPasses ? material->programs[pass.index] : nullptr;
                    // A null program is how a material stays out of a pass, and a clear bit in the
                    // pass mask does the same for a whole submission.
                    if (!program || !(item.passMask & pass.bit))
                        continue;
                    const uint8_t* mesh = meshes + uint64_t(Read<uint16_t>(refs, r * kMeshRefBytes + kMeshRefMesh)) * kMeshBytes;
                    const frAtlasPassState* state = item.passStates && pass.index < frAtlasMaterial::kMaxPasses ? item.passStates[pass.index] : nullptr;
                    const auto* layout = Pointer<frModelLayoutEntry>(mesh, kMeshLayout);
                    // A mixed-radix number with the sort class on top, then program, pass state,
                    // stream set, bindings, buffer set and layout. Each digit must stay below its
                    // range or it spills into the next. With L 2, V 3, B 1 and S 3, a record with
                    // layout 1, buffer set 2, bindings 0, set 1 and the rest 0 gets 1 + 2 * (2 + 3
                    // * 1) = 11.
                    const uint64_t key =
                        layout->sequence +
                        L * (AtlasPosition(m_bufferSetKeys, Read<uint64_t>(mesh, kMeshBufferSet)) +
                             V * (AtlasPosition(m_bindingKeys, uint64_t(reinterpret_cast<uintptr_t>(item.bindings))) +
                                  B * (item.set->id + S * ((state ? state->sortValue : 0) + P * (program->id + R * program->sortClass)))));
                    // The record points at the draw inside its container's vector. No submission
                    // may be added between this and the draws, since a growing vector would move
                    // what the pointer refers to.
                    node->m_records.push_back({key, &item, mesh, state, program, program->sortClass, program->flags, level, k});
                    if (item.staticCaster)
                        heldStatic += out.buckets[k].count;
                    flags |= program->flags;
                }
            }
        }
    node->m_heldStatic.store(heldStatic, std::memory_order_relaxed);
    // Stable, as the draw lists' least-significant-digit radix sort is.
    std::stable_sort(node->m_records.begin(), node->m_records.end(),
                     [](const frAtlasDrawRecord& a, const frAtlasDrawRecord& b) { return a.key < b.key; });
    return flags;
}

void frAtlasModelRenderer::BindRecord(const frAtlasDrawRecord& r, const frAtlasDrawRecord* previous, frAtlasModelRendererViewNode* node,
                                      f3dContext* context, fRenderContext* drawContext)
{
    const uint8_t* set = Pointer(r.mesh, kMeshBufferSet);
    const auto* layout = Pointer<frModelLayoutEntry>(r.mesh, kMeshLayout);
    auto* vertices = Pointer<f3dBuffer>(set, kBufVertex);
    const uint32_t offsets[3] = {0, uint32_t(Read<uint64_t>(set, kBufStream1)), uint32_t(Read<uint64_t>(set, kBufStream2))};
    if (context)
    {
        // A stream the layout does not have gets the empty layout at offset 0, so a former mesh's
        // layout does not stay on that slot.
        for (uint32_t s = 0; s < 3; ++s)
            context->SetVertexBuffer(s, vertices, layout->layouts[s] ? offsets[s] : 0,
                                     layout->layouts[s] ? layout->layouts[s] : m_emptyLayout);
        // Slot 3 supplies the instance numbers that the view's index task selected, which are
        // element positions in the stream buffers.
        context->SetVertexBuffer(3, node->m_indexBuffer, 0, m_instanceLayout);
    }
    BindTypes(r.item->set, true);
    if (r.item->bindings)
        r.item->bindings->Apply(true);
    // The pass state is applied only when it differs from that of the run before, and always when
    // there is none before. Without a draw context, as from DrawAlphaRun, it is left to the
    // caller.
    if (r.passState && r.passState->apply && drawContext && (!previous || previous->passState != r.passState))
        r.passState->apply(r.passState->state, drawContext);
    // The program takes the values just written; it is applied again for every run because the
    // stream bindings change between runs.
    if (r.program->apply)
        r.program->apply(r.program->effect);
}

void frAtlasModelRenderer::BeginDraws(fRenderView* view)
{
    // Parameter 0 means that the name was not found, and the constant is then left out.
    if (m_parameters && m_cameraParameter && view && view->Context())
    {
        float position[4];
        std::memcpy(position, &view->Context()->position, sizeof position);
        m_parameters->SetFloat3(m_cameraParameter, position);
    }
    if (m_parameters && m_worldToClipParameter && view)
    {
        // The view's world-to-clip matrix for a row vector, the one the view's other draws take
        // (its depth column as the device context expects it), stored as the draw constants
        // store an object's (each column of the view-projection as a row of floats).
        float vp[4][4];
        view->DrawViewProjection(vp);
        float m[16];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m[4 * i + j] = vp[j][i];
        m_parameters->SetMatrix(m_worldToClipParameter, m);
    }
}

void frAtlasModelRenderer::FrameSetup()
{
    // Covers a frame that was prepared but not drawn to its end. Finish goes before ResetLists,
    // because the tasks read the very lists that are about to be cleared.
    if (m_prepared)
        Finish();
    if (m_listsPending)
        ResetLists();
    Reset();
}

void frAtlasModelRenderer::FramePresent(uint32_t)
{
    // The tasks are started and waited for in one go, so the buffers are filled and unlocked when
    // this returns.
    Prepare();
    Finish();
}

void frAtlasModelRenderer::EndRender()
{
    // The running totals are never set back, so a frame's figure is the difference to its start:
    // with 500 calls then and 620 now, the frame had 120. The tallies work the other way and go
    // back to zero each frame.
    m_lastFrameCalls = m_drawCalls - m_frameStartCalls;
    m_lastFrameInstances = m_drawnInstances - m_frameStartInstances;
    m_frameStartCalls = m_drawCalls;
    m_frameStartInstances = m_drawnInstances;
    for (uint32_t t = 0; t < kTallyCount; ++t)
    {
        m_lastTallyCalls[t] = std::exchange(m_tallyCalls[t], 0);
        m_lastTallyInstances[t] = std::exchange(m_tallyInstances[t], 0);
    }
    ResetLists();
}

void frAtlasModelRenderer::BeginRender(uint64_t, uint64_t)
{
    // Buffers that a separate Prepare left mapped have to be unlocked before the draws use them.
    if (m_prepared)
        Finish();
    // Every submission and sub-part mask of the frame is in: the cascades read the revision
    // while they render.
    if (splitsCasters)
        UpdateStaticRevision();
}

frAtlasPass frAtlasModelRenderer::ScenePass(const fRenderPass& pass, uint32_t sortClass)
{
    // A pass without buckets still gets a class range of 1, because a range of 0 would make
    // BuildDrawList return an empty list.
    return {pass.Id(), pass.Bit(), sortClass, kScenePassStates, kScenePrograms, std::max(pass.BucketCapacity(), 1u)};
}

uint32_t frAtlasModelRenderer::CollectDraws(fRenderView* view, fRenderPass* pass, fRenderContext* context)
{
    // The main passes, the depth pre-pass and the shadow cascades (their materials' depth-only
    // programs) and the highlight pass, whose view node keeps only highlighted instances.
    constexpr uint32_t kinds = fRenderPass::kMain | fRenderPass::kDepth | fRenderPass::kShadow | fRenderPass::kHighlight;
    if (!pass || !(pass->Kind() & kinds) || pass->Id() >= frAtlasMaterial::kMaxPasses)
        return 0;
    // The sort class of 0 is only a filler: BuildDrawList uses the pass's index, bit and ranges,
    // and takes each record's class from its program.
    return BuildDrawList(view, ScenePass(*pass, 0), context ? context->DeviceContext() : nullptr);
}

void frAtlasModelRenderer::DrawBucket(fRenderView* view, fRenderPass* pass, fRenderPassBucket* bucket, fRenderContext* context)
{
    frAtlasModelRendererViewNode* node = ViewNode(view);
    if (!node || !pass || !bucket)
        return;
    // The cursor only moves forward, so a view's buckets have to be drawn in rising index order.
    // With records of classes 0, 0, 2 and 5, bucket 2 starts at the third; a later call for bucket
    // 0 would find nothing.
    while (node->m_cursor < node->m_records.size() && node->m_records[node->m_cursor].sortClass < bucket->Index())
        ++node->m_cursor;
    f3dContext* dc = context ? context->DeviceContext() : nullptr;
    DrawPass(view, ScenePass(*pass, bucket->Index()), dc, context);
    EndView(dc);
}

// The two values of staticCasters select opposite records, so a bucket drawn once with each shows
// every one of its records once.
void frAtlasModelRenderer::DrawCasterBucket(fRenderView* view, fRenderPass* pass, fRenderPassBucket* bucket, fRenderContext* context,
                                            bool staticCasters)
{
    frAtlasModelRendererViewNode* node = ViewNode(view);
    if (!node || !pass || !bucket)
        return;
    // Both parts of a bucket draw from its first record on, whichever node came first; the
    // records are in class order.
    node->m_cursor = 0;
    while (node->m_cursor < node->m_records.size() && node->m_records[node->m_cursor].sortClass < bucket->Index())
        ++node->m_cursor;
    f3dContext* dc = context ? context->DeviceContext() : nullptr;
    DrawRecords(view, ScenePass(*pass, bucket->Index()), dc, context, staticCasters ? CasterPart::kStatic : CasterPart::kMoving);
    EndView(dc);
}

uint64_t frAtlasModelRenderer::ViewItemCount(fRenderView* view) const
{
    const frAtlasModelRendererViewNode* node = ViewNode(view);
    if (!node)
        return 0;
    // With split casters only the static records are counted, so 0 does not mean that the view
    // draws nothing.
    if (!splitsCasters)
        return node->Records().size();
    uint64_t n = 0;
    for (const frAtlasDrawRecord& r : node->Records())
        n += r.item->staticCaster ? 1 : 0;
    return n;
}

void frAtlasModelRenderer::DrawInstances(const frAtlasDrawRecord& r, uint32_t start, uint32_t count, uint32_t firstTriangle,
                                         uint32_t triangles, f3dContext* context, uint32_t tally)
{
    const uint8_t* set = Pointer(r.mesh, kMeshBufferSet);
    const auto* layout = Pointer<frModelLayoutEntry>(r.mesh, kMeshLayout);
    auto* indices = Pointer<f3dBuffer>(set, kBufIndex);
    const uint32_t stride = layout->layouts[0] ? layout->layouts[0]->totalSize : 0;
    const uint32_t indexCount = Read<uint32_t>(r.mesh, kMeshIndexCount);
    const bool strip = (Read<uint8_t>(r.mesh, kMeshFlags) & kMeshFlagStrip) != 0;
    // The strip test also protects the subtraction below, which would wrap around with fewer than
    // three indices. The stride is tested because the vertex offset is divided by it.
    if (count == 0 || !indices || stride == 0 || (strip && indexCount < 3))
        return;
    // A strip of 12 indices has 10 triangles and a list of 12 has 4.
    const uint32_t whole = strip ? indexCount - 2 : indexCount / 3;
    // A sub-part range of a list: its triangles, inside the mesh's.
    const uint32_t first = strip ? 0 : std::min(firstTriangle, whole);
    // Callers pass ~0u for the whole mesh and rely on this clamp. In a list of 100 triangles, a
    // range of 50 starting at 90 is cut to 10.
    const uint32_t primitives = strip ? whole : std::min(triangles, whole - first);
    if (primitives == 0)
        return;
    if (context)
    {
        context->SetIndexBuffer(indices, 0);
        // The index offset is in bytes and is halved to count 16-bit indices, with three more for
        // each skipped triangle: offset 600 and first triangle 10 give index 330. The vertex
        // offset divided by the stride is the base vertex, and start is the position in the view's
        // index buffer.
        context->DrawIndexedInstanced(strip ? kAtlasStripKind : kAtlasListKind, primitives, count,
                                      Read<uint32_t>(r.mesh, kMeshIndexOffset) / 2 + 3 * first,
                                      int32_t(Read<uint32_t>(r.mesh, kMeshVertexOffset) / stride), start);
    }
    // Counted without a device context too, so the figures do not depend on having one.
    ++m_drawCalls;
    m_drawnTriangles += uint64_t(primitives) * count;
    m_drawnInstances += count;
    ++m_tallyCalls[tally];
    m_tallyInstances[tally] += count;
}

void frAtlasModelRenderer::DrawPass(fRenderView* view, const frAtlasPass& pass, f3dContext* context, fRenderContext* drawContext)
{
    DrawRecords(view, pass, context, drawContext, CasterPart::kAll);
}

void frAtlasModelRenderer::DrawRecords(fRenderView* view, const frAtlasPass& pass, f3dContext* context, fRenderContext* drawContext,
                                       CasterPart part)
{
    frAtlasModelRendererViewNode* node = ViewNode(view);
    // The callers place the cursor. If it does not stand on a record of this class, the bucket has
    // no draws and nothing is bound.
    if (!node || node->m_cursor >= node->m_records.size() || node->m_records[node->m_cursor].sortClass != pass.sortClass)
        return;
    BeginDraws(view);
    const uint32_t kind = view->Pass() ? view->Pass()->Kind() : 0;
    // The first matching kind wins. kTallyCount stands for a pass without a tally of its own, and
    // each record is then counted under TallyOf.
    const uint32_t passTally = (kind & fRenderPass::kHighlight) ? kTallyHighlightMask
                               : (kind & fRenderPass::kDepth)   ? kTallyDepthPrePass
                               : (kind & fRenderPass::kShadow)  ? kTallyShadowCasters
                                                                : kTallyCount;
    std::vector<frAtlasDrawRecord>& records = node->m_records;
    size_t i = node->m_cursor;
    const frAtlasDrawRecord* previous = nullptr;
    const uint64_t instancesBefore = m_drawnInstances;
    const auto drawn = [part](const frAtlasDrawRecord& r) {
        return part == CasterPart::kAll || r.item->staticCaster == (part == CasterPart::kStatic);
    };
    while (i < records.size() && records[i].sortClass == pass.sortClass)
    {
        // Records with one key form a run that is bound once. The run is scanned before binding,
        // so one with no record of the wanted part costs no state changes.
        const uint64_t key = records[i].key;
        size_t end = i;
        bool any = false;
        for (; end < records.size() && records[end].key == key; ++end)
            any = any || drawn(records[end]);
        if (!any)
        {
            i = end;
            continue;
        }
        // The run's first record binds for all of them, even if it is not itself in the part being
        // drawn.
        BindRecord(records[i], previous, node, context, drawContext);
        for (; i < end; ++i)
        {
            const frAtlasDrawRecord& r = records[i];
            if (!drawn(r))
                continue;
            const frAtlasInstanceItem& first = m_containers[r.item->set->types[0]->index].items[r.item->firstItem];
            const frAtlasOutputRecord::Range range = node->m_outputs[first.outputIndex].buckets[r.bucket];
            DrawInstances(r, range.start, range.count, 0, ~0u, context, passTally < kTallyCount ? passTally : TallyOf(r));
        }
        // The index is already one past the run here, so the record before it is the run's last.
        BindTypes(records[i - 1].item->set, false);
        if (records[i - 1].item->bindings)
            records[i - 1].item->bindings->Apply(false);
        previous = &records[i - 1];
    }
    // The cursor stops at the first record of a later class, where the next bucket goes on.
    node->m_cursor = i;
    node->m_drawnInstances.fetch_add(m_drawnInstances - instancesBefore, std::memory_order_relaxed);
    if (part == CasterPart::kStatic)
        node->m_drawnStatic.fetch_add(m_drawnInstances - instancesBefore, std::memory_order_relaxed);
}

// Draws from the given entry up to the first that belongs to another renderer and returns that
// entry's index, so the caller can go on from there. An entry stands for one instance, given by
// its record and its position in the view's index buffer.
size_t frAtlasModelRenderer::DrawAlphaRun(fRenderView* view, const frAtlasTransparentEntry* list, size_t count, size_t from,
                                          f3dContext* context)
{
    frAtlasModelRendererViewNode* node = ViewNode(view);
    size_t i = from;
    // With no node nothing can be drawn, but this renderer's entries are still stepped over so
    // that the caller's walk moves on.
    if (!node)
    {
        while (i < count && list[i].renderer == this)
            ++i;
        return i;
    }
    SwitchAllOff();
    BeginDraws(view);
    const std::vector<frAtlasDrawRecord>& records = node->m_records;
    while (i < count && list[i].renderer == this)
    {
        if (list[i].record >= records.size())
        {
            ++i;
            continue;
        }
        const frAtlasDrawRecord& r = records[list[i].record];
        const uint32_t a = list[i].position;
        // The following entries of this renderer with the record's key at the next positions
        // draw with it.
        size_t j = i + 1;
        // Entries at positions 7, 8 and 9 with one key become one draw of three instances starting
        // at 7; a following 11 starts a new draw. Only neighbours in the list are joined, so the
        // list's order is kept.
        while (j < count && list[j].renderer == this && list[j].record < records.size() && records[list[j].record].key == r.key &&
               list[j].position == a + uint32_t(j - i))
            ++j;
        const uint32_t instances = uint32_t(j - i);
        BindRecord(r, nullptr, node, context, nullptr);
        const uint8_t* set = Pointer(r.mesh, kMeshBufferSet);
        const uint8_t* aux = Pointer(set, kBufAux);
        if ((Read<uint8_t>(r.mesh, kMeshFlags) & kMeshFlagSubParts) && r.item->partMask != 255 && aux)
        {
            // Each sub-part whose bit is set, over its own triangles (parts run on from the last
            // one's end).
            const uint8_t* parts = aux + Read<uint32_t>(r.mesh, kMeshSubParts);
            uint32_t begin = 0;
            for (uint32_t k = 0; k < Read<uint16_t>(r.mesh, kMeshSubPartCount); ++k)
            {
                // A part stores only its end triangle, and its start is the end of the part
                // before. Ends of 10 and 25 give triangles 0 to 9 and 10 to 24.
                const uint32_t endTriangle = Read<uint32_t>(parts, k * kSubPartBytes);
                // Masking with 31 keeps the shift in the next test within the width of an int.
                const uint32_t bit = Read<uint8_t>(parts, k * kSubPartBytes + 4) & 31;
                if ((r.item->partMask >> bit) & 1 && endTriangle > begin)
                    DrawInstances(r, a, instances, begin, endTriangle - begin, context, TallyOf(r));
                // Taking the larger value keeps the start from moving back if a part's end lies
                // before the previous one's.
                begin = std::max(begin, endTriangle);
            }
        }
        else
            DrawInstances(r, a, instances, 0, ~0u, context, TallyOf(r));
        BindTypes(r.item->set, false);
        if (r.item->bindings)
            r.item->bindings->Apply(false);
        i = j;
    }
    return i;
}

void frAtlasModelRenderer::SetPartMask(uint8_t mask)
{
    for (frAtlasContainer& c : m_containers)
        if (!c.draws.empty() && c.draws.back().firstItem + 1 == c.items.size())
        {
            c.draws.back().partMask = mask;
            return;
        }
}

void frAtlasModelRenderer::EndView(f3dContext* context)
{
    SwitchAllOff();
    // Clears eight slots, more than the four BindRecord fills, so that no vertex buffer or layout
    // from these draws stays bound there.
    if (context)
        for (uint32_t s = 0; s < 8; ++s)
            context->SetVertexBuffer(s, nullptr, 0, nullptr);
}
