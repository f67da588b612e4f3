// The model render side: rows, materials, visibility and level-of-detail tasks.
#include "render/views/models/SceneGraphModelSystem.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "render/cull/frCullVolume.h"
#include "render/device/f3dTexture.h"
#include "render/models/frAtlasModelRenderer.h"
#include "render/models/frModelResources.h"
#include "render/trees/manager/frSpeedTreeManager.h"

#include <algorithm>
#include <strings.h>

namespace
{
// Symbol 0, a missing table and a symbol without text all give the empty string, so the result is
// never null and can go straight into strcasecmp or AllocateSlot.
const char* ModelSymbolText(uint16_t symbol)
{
    const SymbolTable* symbols = SymbolTable::Global();
    const char* text = symbol && symbols ? symbols->Text(symbol) : nullptr;
    return text ? text : "";
}

// An instance without a level table counts as having 0 levels, which ExecuteLod turns into level
// 0.
uint32_t ModelLodCount(const ModelInstance& instance)
{
    const uint8_t* model = instance.GetLodTable();
    return model ? frModelLayout::Read<uint16_t>(model, frModelLayout::kModelLodCount) : 0;
}

// q * v * q^-1 for a unit quaternion.
void ModelRotate(const float q[4], const float v[3], float out[3])
{
    // t is twice the cross product of the quaternion's xyz and v; the result is v + w * t + xyz x
    // t. A quarter turn about z, q = (0, 0, 0.7071, 0.7071), with v = (1, 0, 0) gives t = (0,
    // 1.4142, 0) and out = (0, 1, 0). out must not alias v, which is still read after out[0] is
    // written.
    const float tx = 2.0f * (q[1] * v[2] - q[2] * v[1]);
    const float ty = 2.0f * (q[2] * v[0] - q[0] * v[2]);
    const float tz = 2.0f * (q[0] * v[1] - q[1] * v[0]);
    out[0] = v[0] + q[3] * tx + (q[1] * tz - q[2] * ty);
    out[1] = v[1] + q[3] * ty + (q[2] * tx - q[0] * tz);
    out[2] = v[2] + q[3] * tz + (q[0] * ty - q[1] * tx);
}
} // namespace

SceneGraphModelSystem::SceneGraphModelSystem(ModelInstanceManager& instances, ModelResourceLookup& models,
                                             ModelParameterSlots& slots, ModelSkinningQueue* skinning,
                                             const uint32_t* viewMaskTable, frSpeedTreeManager* trees)
    : m_instances(instances), m_trees(trees), m_models(models), m_slots(slots), m_skinning(skinning),
      m_viewMaskTable(viewMaskTable)
{
}

SceneGraphModelSystem::~SceneGraphModelSystem()
{
    // Running tasks read m_rows and the records in m_tasks, so they have to finish before either
    // is torn down.
    if (m_tasksOutstanding && TaskScheduler::Get())
        TaskScheduler::WaitForCounter(&m_counter);
    // With the map emptied and rows taken from the back, RemoveRow never has to move a row or
    // repair an index.
    m_rowOf.clear();
    while (!m_rows.IsEmpty())
        RemoveRow(uint32_t(m_rows.Count() - 1), true);
    delete m_binder;
    // The rows' instances are deleted by now, so the references held for them can go: one per
    // entry here, and one per texture that was dropped but not yet taken.
    for (auto& entry : m_textures)
        entry.second->Release();
    for (f3dTexture* texture : m_dropped)
        texture->Release();
}

void SceneGraphModelSystem::FrameUpdate(frAtlasEffectParameters* parameters, f3dBuffer* skinningOutput,
                                        f3dBuffer* materialParameters)
{
    m_instances.FrameStep();
    m_trees.FrameStep(0.0);
    // The binder is built once, with the parameters of the first call; later calls only point its
    // two entries at the current buffers.
    if (!m_binder)
        m_binder = new frAtlasShaderBindings(parameters);
    m_binder->Set(0, skinningOutput, "gfrAnimationData");
    m_binder->Set(1, materialParameters, "gfrAtlasModelMaterialParameterData");
}

// The pointer leads into the dense array and holds only until a row is added or removed, since
// removal moves the last row into the gap.
const ModelRenderRow* SceneGraphModelSystem::Row(uint32_t handle) const
{
    auto found = m_rowOf.find(handle);
    return found == m_rowOf.end() ? nullptr : &m_rows[found->second];
}

ModelRenderRow* SceneGraphModelSystem::FindRow(uint32_t handle)
{
    auto found = m_rowOf.find(handle);
    return found == m_rowOf.end() ? nullptr : &m_rows[found->second];
}

ModelRenderRow& SceneGraphModelSystem::FindOrCreateRow(uint32_t handle)
{
    // emplace leaves an existing entry alone, so the count is used as index only for a new handle:
    // with 5 rows present a new handle maps to 5, which is where EmplaceBack puts its row. The
    // returned reference should not be kept across another call that adds or removes rows.
    auto [it, inserted] = m_rowOf.emplace(handle, uint32_t(m_rows.Count()));
    if (inserted)
    {
        ModelRenderRow& row = m_rows.EmplaceBack();
        row.handle = handle;
    }
    return m_rows[it->second];
}

void SceneGraphModelSystem::AddModels(const uint32_t* handles, const ModelAddPayload* payloads, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        ModelRenderRow& row = FindOrCreateRow(handles[i]);
        // The first instance wins: adding a handle again changes neither its model, its scale nor
        // its materials.
        if (row.instance)
            continue;
        const uint8_t* model = m_models.FindModel(payloads[i].modelName, payloads[i].context);
        if (!model)
            continue;
        // The kind is fixed at creation from what the row holds at that moment: 29 if
        // SetAnimationData came first, otherwise 25.
        const uint32_t kind = row.animation ? kKindAnimated : kKindModel;
        row.instance = m_instances.CreateInstance(kind, model, payloads[i].context, payloads[i].uniqueMaterials != 0);
        // Creation can yield null; the flag follows the pointer, because the flags decide later
        // whether a row is still needed.
        row.flags = row.instance ? row.flags | ModelRenderRow::kInstance : row.flags & ~ModelRenderRow::kInstance;
        row.context = payloads[i].context;
        row.scale = payloads[i].scale;
        row.kind = kind;
        // Comes after the context is stored, as the slots are allocated in it. An override set
        // before the model existed takes effect here.
        BindMaterials(row);
        // Picks up a texture that SetModelTexture stored while the handle had no instance.
        auto texture = m_textures.find(handles[i]);
        if (row.instance && texture != m_textures.end())
            row.instance->SetTexture(texture->second);
    }
}

// The caller must have erased or replaced its own handle's entry first, or the scan would find
// that entry and take the texture for still shown. If another handle shows it, that entry has its
// own reference and this one is released at once; otherwise the reference moves to m_dropped.
void SceneGraphModelSystem::DropTexture(f3dTexture* texture)
{
    for (const auto& entry : m_textures)
        if (entry.second == texture)
        {
            texture->Release();
            return;
        }
    m_dropped.PushBack(texture);
}

void SceneGraphModelSystem::SetModelTexture(uint32_t handle, f3dTexture* texture)
{
    auto found = m_textures.find(handle);
    // Read before the map changes, since the insertion below may rehash and invalidate the
    // iterator.
    f3dTexture* old = found == m_textures.end() ? nullptr : found->second;
    if (texture)
        m_textures[handle] = texture;
    else if (found != m_textures.end())
        m_textures.erase(found);
    // The instance moves before the old texture can go.
    if (ModelRenderRow* row = FindRow(handle))
        if (row->instance)
            row->instance->SetTexture(texture);
    // Setting the texture a handle already shows also works out: the map holds it again, so
    // DropTexture finds it and releases the surplus reference, leaving one.
    if (old)
        DropTexture(old);
}

void SceneGraphModelSystem::TakeDroppedTextures(fArray<f3dTexture*>& out)
{
    // The references pass to the caller with the pointers, so the list is cleared without
    // releasing. Entries are appended; what out already holds stays.
    for (f3dTexture* texture : m_dropped)
        out.PushBack(texture);
    m_dropped.Clear();
}

void SceneGraphModelSystem::AddTrees(const uint32_t* handles, const SceneTreeAddPayload* payloads, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        frSpeedTreeInstance* kit = payloads[i].instance;
        if (!kit)
            continue;
        ModelRenderRow& row = FindOrCreateRow(handles[i]);
        if (row.instance || row.tree)
        {
            // Nothing else would ever give the newcomer back.
            if (frSpeedTreeManager* trees = m_trees.Trees())
                trees->RemoveInstance(kit);
            continue;
        }
        row.tree = m_trees.CreateInstance(payloads[i].package, kit);
        // Trees share the kInstance bit with models, so a row with a tree is not mistaken for an
        // empty one when its animation or override is cleared.
        row.flags |= ModelRenderRow::kInstance;
        row.scale = 1.0f;
    }
    CountTrees();
}

// Publishes the count for readers on other threads. Relaxed order is enough for a bare number; it
// gives no right to read the rows themselves.
void SceneGraphModelSystem::CountTrees() { m_treeCount.store(m_trees.Count(), std::memory_order_relaxed); }

void SceneGraphModelSystem::ReleaseMaterialSlots(ModelInstance& instance)
{
    auto* slots = static_cast<uint32_t*>(instance.StreamData(kModelStreamMaterialSlots));
    if (!slots)
        return;
    // Slot 0 means none was allocated. Zeroing each freed entry makes a second call harmless, so
    // BindMaterials can start with a release whatever the state.
    for (uint32_t i = 0; i < kMaterialSlots; ++i)
        if (slots[i])
        {
            m_slots.FreeSlot(slots[i]);
            slots[i] = 0;
        }
}

void SceneGraphModelSystem::BindMaterials(ModelRenderRow& row)
{
    if (!row.instance)
        return;
    // Old slots go first, so the method can be run again whenever the override changes without
    // leaking any.
    ReleaseMaterialSlots(*row.instance);
    auto* slots = static_cast<uint32_t*>(row.instance->StreamData(kModelStreamMaterialSlots));
    if (!slots)
        return;
    // The stream holds eight slots: materials past the eighth keep the default slot 0.
    const uint32_t n = std::min(row.instance->MaterialCount(), kMaterialSlots);
    for (uint32_t i = 0; i < n; ++i)
    {
        const char* name = row.instance->MaterialName(i);
        // Material names are compared without regard to case. Every material whose name matches
        // the source gets the target's slot, not just the first.
        if ((row.flags & ModelRenderRow::kOverride) && strcasecmp(name, ModelSymbolText(row.overrideSource)) == 0)
            name = ModelSymbolText(row.overrideTarget);
        slots[i] = m_slots.AllocateSlot(name, row.context);
    }
}

void SceneGraphModelSystem::RemoveModels(const uint32_t* handles, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        ModelRenderRow* row = FindRow(handles[i]);
        if (!row)
            continue;
        if (row->instance)
        {
            // The slot numbers live in the instance's own stream, so they have to be freed before
            // it is deleted.
            ReleaseMaterialSlots(*row->instance);
            delete row->instance;
            row->instance = nullptr;
            row->flags &= ~ModelRenderRow::kInstance;
            // A later object of the handle is another entity's: it does not show this texture.
            auto texture = m_textures.find(handles[i]);
            if (texture != m_textures.end())
            {
                f3dTexture* dropped = texture->second;
                m_textures.erase(texture);
                DropTexture(dropped);
            }
        }
        if (row->tree)
        {
            delete row->tree;
            row->tree = nullptr;
            row->flags &= ~ModelRenderRow::kInstance;
        }
        // Only kExists left means no animation and no override either, and the row goes. Otherwise
        // it stays, so a model added later finds that data again. The index is looked up afresh
        // for each handle because earlier removals may have moved rows.
        if (row->flags == ModelRenderRow::kExists)
            RemoveRow(m_rowOf[handles[i]], false);
    }
    CountTrees();
}

void SceneGraphModelSystem::SetAnimationData(const uint32_t* handles, void* const* skinnedObjects, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        ModelRenderRow& row = FindOrCreateRow(handles[i]);
        // The first object stays until ClearAnimationData; a second one for the same handle is not
        // registered.
        if (row.animation || !skinnedObjects[i])
            continue;
        if (m_skinning)
            m_skinning->Register(skinnedObjects[i]);
        row.animation = skinnedObjects[i];
        row.flags |= ModelRenderRow::kAnimation;
        // An instance made before its animation data keeps its kind and just gets the skinning
        // stream switched on.
        if (row.instance)
            row.instance->EnableStream(kModelStreamSkinning, true);
    }
}

// Undoes the registration but leaves the row and the instance's skinning stream alone;
// ClearAnimationData and RemoveRow deal with those. Without animation it does nothing.
void SceneGraphModelSystem::ReleaseAnimation(ModelRenderRow& row)
{
    if (!row.animation)
        return;
    if (m_skinning)
        m_skinning->Unregister(row.animation);
    row.animation = nullptr;
    row.flags &= ~ModelRenderRow::kAnimation;
}

void SceneGraphModelSystem::ClearAnimationData(const uint32_t* handles, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        ModelRenderRow* row = FindRow(handles[i]);
        if (!row || !row->animation)
            continue;
        ReleaseAnimation(*row);
        if (row->flags == ModelRenderRow::kExists)
            RemoveRow(m_rowOf[handles[i]], false);
        else if (row->instance)
            row->instance->EnableStream(kModelStreamSkinning, false);
    }
}

void SceneGraphModelSystem::SetMaterialOverride(const uint32_t* handles, const uint16_t (*pairs)[2], uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        ModelRenderRow& row = FindOrCreateRow(handles[i]);
        // An override in place is kept; to change the pair it has to be cleared first.
        if (row.flags & ModelRenderRow::kOverride)
            continue;
        row.overrideSource = pairs[i][0];
        row.overrideTarget = pairs[i][1];
        row.flags |= ModelRenderRow::kOverride;
        // Rebinds the slots of a model that is already there; without an instance this does
        // nothing and AddModels binds later.
        BindMaterials(row);
    }
}

void SceneGraphModelSystem::ClearMaterialOverride(const uint32_t* handles, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        ModelRenderRow* row = FindRow(handles[i]);
        if (!row || !(row->flags & ModelRenderRow::kOverride))
            continue;
        // Tested before the bit is cleared: flags of exactly 0x11 mean the override was the row's
        // sole content, so there is no instance to rebind and the row can go.
        const bool alone = row->flags == (ModelRenderRow::kExists | ModelRenderRow::kOverride);
        row->flags &= ~ModelRenderRow::kOverride;
        row->overrideSource = row->overrideTarget = 0;
        if (alone)
            RemoveRow(m_rowOf[handles[i]], false);
        else
            BindMaterials(*row);
    }
}

void SceneGraphModelSystem::WriteInstanceStream(const uint32_t* handles, const void* const* data, const uint32_t* bits,
                                                uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        ModelRenderRow* row = FindRow(handles[i]);
        // A tree takes the data directly, while a model instance needs the stream enabled before
        // it is written.
        if (row && row->tree)
            row->tree->WriteStream(bits[i], data[i]);
        if (!row || !row->instance)
            continue;
        row->instance->EnableStream(bits[i], true);
        row->instance->WriteStream(bits[i], data[i]);
    }
}

void SceneGraphModelSystem::SetRenderFlags(uint32_t handle, uint8_t oldFlags, uint8_t newFlags)
{
    ModelRenderRow* row = FindRow(handle);
    if (!row || (!row->instance && !row->tree))
        return;
    // Bits 2 to 5 of the render flags (0x3C) decide whether a handle is in m_highlighted. The list
    // changes only when they go from none to some or back.
    const bool had = (oldFlags & 0x3C) != 0, has = (newFlags & 0x3C) != 0;
    if (had && !has)
        m_highlighted.RemoveAll(handle);
    if (!had && has && std::find(m_highlighted.begin(), m_highlighted.end(), handle) == m_highlighted.end())
        m_highlighted.PushBack(handle);
    uint32_t f = row->instance ? row->instance->GetFlags() : row->tree->GetFlags();
    // Moves those four bits to bits 10 to 13 of the instance flags and sets bit 6 with them:
    // newFlags 0x14 gives 5 * 1024 + 64 = 0x1440. With none set, all five bits are cleared.
    f = (f & ~0x3C40u) | (has ? ((uint32_t(newFlags) >> 2) & 0xF) * 1024 + 64 : 0u);
    if (row->instance)
        row->instance->SetFlags(f);
    else
        row->tree->SetFlags(f);
}

void SceneGraphModelSystem::OnTransforms(const int32_t* handleToRow, const fTransformQ* transforms,
                                         const uint8_t* renderFlags)
{
    for (ModelRenderRow& row : m_rows)
    {
        // The table is indexed by handle, so it must reach the highest handle that has a row. A
        // negative entry leaves the row's transform, bounds and flags as they were.
        const int32_t r = handleToRow[row.handle];
        if (r < 0)
            continue;
        if (renderFlags[r] & kRenderFlag_TransformChanged)
        {
            const fTransformQ& t = transforms[r];
            // The two calls take their arguments in opposite order: position first for a model,
            // orientation first for a tree.
            if (row.instance)
                row.instance->SetTransform(t.position.f, t.orientation.f);
            if (row.tree)
                row.tree->SetTransform(t.orientation.f, t.position.f);
            float centre[3] = {0, 0, 0}, radius = 1.0f;
            const bool bounded = row.instance ? row.instance->GetLocalBounds(centre, &radius)
                                              : row.tree && row.tree->GetLocalBounds(centre, &radius);
            // Without bounds the row falls back to a unit sphere at its own origin; the reset
            // covers values a failed call may have written.
            if (!bounded)
            {
                centre[0] = centre[1] = centre[2] = 0.0f;
                radius = 1.0f;
            }
            float world[3];
            ModelRotate(t.orientation.f, centre, world);
            for (int a = 0; a < 3; ++a)
                row.worldBounds[a] = world[a] + t.position.f[a];
            // The radius takes the row's scale: a local radius of 2 at scale 1.5 is culled as 3.
            row.worldBounds[3] = radius * row.scale;
        }
        if (row.instance)
        {
            const uint32_t f = row.instance->GetFlags();
            // Done for unmoved rows too. Bits 1 to 3 are set only when render flag bit 0 is set
            // and bit 1 is clear: 1 sets them, 0, 2 and 3 clear them. ExecuteLod and SubmitViews
            // skip work for models without them, so this has to run before both.
            row.instance->SetFlags((renderFlags[r] & 3) == 1 ? f | 0x0Eu : f & ~0x0Eu);
        }
        if (row.tree)
        {
            const uint32_t f = row.tree->GetFlags();
            row.tree->SetFlags((renderFlags[r] & 3) == 1 ? f | 0x0Eu : f & ~0x0Eu);
        }
    }
}

void SceneGraphModelSystem::IssueLodTasks(const ExtrusionViewInfo* views, uint32_t viewCount)
{
    // Only the pointer is kept, so the caller's view array must stay alive and unchanged until
    // SubmitViews has waited. The previous frame's tasks must be finished as well, since their
    // records are cleared here.
    m_views = views;
    m_viewCount = viewCount;
    m_tasks.Clear();
    const uint32_t rows = uint32_t(m_rows.Count());
    // Reserved up front: the scheduled records must not move.
    m_tasks.Reserve(rows / kRowsPerTask + 1);
    m_counter.value.store(0, std::memory_order_relaxed);
    // 2500 rows make three tasks: 1024, 1024 and the remaining 452, which fits the 2500 / 1024 + 1
    // = 3 records reserved.
    for (uint32_t first = 0; first < rows; first += kRowsPerTask)
        m_tasks.PushBack(LodTaskData{this, first, std::min(kRowsPerTask, rows - first), TaskRecord{}});
    // A second loop, because each record stores its own address as user data and needs its final
    // place in the array.
    for (LodTaskData& data : m_tasks)
    {
        data.task.function = &ExecuteLodTask;
        data.task.userData = &data;
        data.task.name = "LodTaskData::Execute";
        if (TaskScheduler::Get())
            TaskScheduler::Schedule(&data.task, &m_counter);
        else
            ExecuteLodTask(&data);
    }
    m_tasksOutstanding = !m_tasks.IsEmpty();
}

void SceneGraphModelSystem::ExecuteLodTask(void* data)
{
    const auto* task = static_cast<const LodTaskData*>(data);
    task->system->ExecuteLod(task->first, task->count);
}

// Runs on several threads at once. The ranges do not overlap, so each instance's flags and views
// are written by one task; the rows and the view list are only read.
void SceneGraphModelSystem::ExecuteLod(uint32_t first, uint32_t count) const
{
    for (uint32_t i = first; i < first + count; ++i)
    {
        const ModelRenderRow& row = m_rows[i];
        if (TreeInstance* tree = row.tree)
        {
            // No level-of-detail data: level 0 and no views; the tree culls choose per view.
            tree->SetFlags(tree->GetFlags() & ~0x38000u);
            tree->SetVisibleViews(0);
            continue;
        }
        ModelInstance* instance = row.instance;
        if (!instance)
            continue;
        uint32_t level = 0, views = 0;
        const uint32_t flags = instance->GetFlags();
        const uint32_t levels = ModelLodCount(*instance);
        if ((flags & 0x0E) && m_viewMaskTable && (flags & 0x1FF) != 0)
        {
            // The low nine flag bits pick the mask of views that may show the instance, past the
            // two header words: flags 0x0E read word 16. Without a table no view is set.
            const uint32_t allowed = m_viewMaskTable[2 + (flags & 0x1FF)];
            // A view counts when the mask allows it and its volume does not report the bounding
            // sphere with -1.
            for (uint32_t v = 0; v < m_viewCount; ++v)
                if ((allowed & m_views[v].bit) && m_views[v].volume->TestSphere(row.worldBounds, row.worldBounds[3]) != -1)
                    views |= m_views[v].bit;
        }
        // A set bit in views proves there is at least one view, so m_views[0] can be read. The
        // first view alone sets the level, by squared distance to the bounds' centre, and all the
        // others share it.
        if (views && levels)
        {
            float d2 = 0.0f;
            for (int a = 0; a < 3; ++a)
            {
                const float d = row.worldBounds[a] - m_views[0].position[a];
                d2 += d * d;
            }
            level = instance->LodLevelForDistance(d2);
        }
        // The test also keeps levels - 1 from wrapping round at 0. With 3 levels the highest is 2.
        if (levels)
            level = std::min(level, levels - 1);
        // The flags word holds three bits of level.
        level = std::min(level, kMaxLevel);
        // The level goes into bits 15 to 17 and the other bits are written back unchanged: level 5
        // adds 0x28000.
        instance->SetFlags((flags & ~0x38000u) | (level << 15));
        instance->SetVisibleViews(views);
    }
}

void SceneGraphModelSystem::SubmitViews(ModelDrawSink& sink, const frAtlasPassState* const* lightBindings)
{
    if (m_tasksOutstanding && TaskScheduler::Get())
        TaskScheduler::WaitForCounter(&m_counter);
    m_tasksOutstanding = false;
    // The trees' flags are final once the tasks are done; written every frame, also with none.
    m_trees.HandOff();
    // After the wait: the LOD tasks write the same flags words this reads.
    if (m_skinning)
        for (ModelRenderRow& row : m_rows)
            if (row.instance && row.animation && (row.instance->GetFlags() & 0x0E))
            {
                // The queue hands out an index per frame, so the stream is rewritten each time,
                // and before the draws are issued. Models switched off by OnTransforms are not
                // queued.
                const uint32_t index = m_skinning->QueueObject(row.animation);
                row.instance->WriteStream(kModelStreamSkinning, &index);
            }
    m_instances.IssueDraws(sink, lightBindings, m_binder);
}

// Closes the gap with the last row, so order is not kept: removing A from A, B, C leaves C, B.
// With destroyInstance false the pointers are just dropped, so the caller must already have
// deleted the instance and tree, or the row must have none.
void SceneGraphModelSystem::RemoveRow(uint32_t index, bool destroyInstance)
{
    ModelRenderRow& row = m_rows[index];
    if (destroyInstance && row.instance)
    {
        ReleaseMaterialSlots(*row.instance);
        delete row.instance;
    }
    if (destroyInstance && row.tree)
        delete row.tree;
    row.instance = nullptr;
    row.tree = nullptr;
    ReleaseAnimation(row);
    m_highlighted.RemoveAll(row.handle);
    // Copied now, because row refers to the slot that the last row is about to overwrite.
    const uint32_t handle = row.handle;
    const uint32_t last = uint32_t(m_rows.Count() - 1);
    if (index != last)
    {
        m_rows[index] = m_rows[last];
        // The moved row's map entry has to follow it, or its handle would lead past the end of the
        // array.
        m_rowOf[m_rows[index].handle] = index;
    }
    m_rows.Erase(last);
    m_rowOf.erase(handle);
}
