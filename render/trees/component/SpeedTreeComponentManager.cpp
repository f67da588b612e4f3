// The tree component. Invariant: an entity has a scales entry (and, until FreeData, an instances
// entry) only after a successful add; removal touches the render side only for those.
#include "render/trees/component/SpeedTreeComponentManager.h"

#include "kestro/src/core/content/ContentFaults.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/streaming/AssetPackage.h"
#include "kestro/src/core/streaming/AssetPackageProvider.h"
#include "kestro/src/core/streaming/AssetPackageWorld.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "render/trees/manager/SpeedTreeResourceType.h"
#include "render/trees/manager/frSpeedTreeManager.h"
#include "render/views/ComponentChangeList.h"
#include "render/views/RenderComponentTable.h"

#include <new>

namespace
{
// Rows of the unit quaternion's rotation (row i the image of axis i), the position below them.
void SpeedTreeMatrixOf(const fTransformQ& t, float m[4][4])
{
    // The diagonal form 2x²+2w²-1 holds only for a unit quaternion; any other length would scale
    // and distort the tree. For a quarter turn about z (x = y = 0, z = w = 0.7071) row 0 becomes
    // (0, 1, 0), so the x axis is carried onto y.
    const float x = t.orientation.X(), y = t.orientation.Y(), z = t.orientation.Z(), w = t.orientation.W();
    const float r[3][3] = {{2 * x * x + 2 * w * w - 1, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y},
                           {2 * x * y - 2 * w * z, 2 * y * y + 2 * w * w - 1, 2 * y * z + 2 * w * x},
                           {2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 2 * z * z + 2 * w * w - 1}};
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            m[i][j] = r[i][j];
        m[i][3] = 0.0f;
    }
    m[3][0] = t.position.X();
    m[3][1] = t.position.Y();
    m[3][2] = t.position.Z();
    m[3][3] = 1.0f;
}

// Appends rather than assigns, so text already gathered by the caller stays. A null `error` means
// the caller wants no message.
void AppendTreeError(fStringA* error, const fStringA& text)
{
    if (error && !text.IsEmpty())
        error->Append(text);
}
} // namespace

// The screen is given the address of m_debugPages, which works because the members are initialised
// in declaration order and the pages come before the screen. If the allocation fails the screen is
// null, and the later deletes do nothing.
SpeedTreeComponentManager::SpeedTreeComponentManager(Resource::AssetPackageWorld* world)
    : ComponentManagerBase(fStringA("SpeedTree")), m_world(world), m_defaultForest("defaultforest"),
      m_debugScreen(new (std::nothrow) DebugContainerScreen(&m_debugPages))
{
    m_debugPages.Add(&m_debugValue);
}

// The screen goes in the body, while the page container it was given still exists. After FreeData
// the pointer is null and nothing is deleted twice.
SpeedTreeComponentManager::~SpeedTreeComponentManager() { delete m_debugScreen; }

void SpeedTreeComponentManager::Configure()
{
    // Adds and removes run on the render thread, beside the render side's own removals.
    SetAddThread(ComponentThread::Render);
    SetRemoveThread(ComponentThread::Render);
    if (ComponentRegistries* r = GetRegistries())
        AddProvidedFeature(r->features.FindOrRegister("speedtree"), false, 0);
}

void SpeedTreeComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    if (!set)
        return;
    // Only pointers that are still null are filled, so managers given to Bind beforehand win over
    // those of the set. The cast leaves null when the manager found under the name has another
    // type.
    if (!m_transforms)
        m_transforms = dynamic_cast<TransformManager*>(set->FindManager(fStringA("Transform")));
    if (!m_packages)
        m_packages = dynamic_cast<Resource::AssetPackageProvider*>(set->FindManager(fStringA("AssetPackageProvider")));
}

void SpeedTreeComponentManager::FreeData()
{
    delete m_debugScreen;
    m_debugScreen = nullptr;
    // Only the pointers are dropped; no instance is removed from the trees' manager here. m_scales
    // stays filled, because RemoveComponentFromEntities uses it to decide whether an entity's
    // render row must still be released.
    m_instances.clear();
}

// Overwrites all three pointers, with null too. The render handler copies `trees` when
// AttachRender creates it, so a later Bind does not reach the handler.
void SpeedTreeComponentManager::Bind(TransformManager* transforms, Resource::AssetPackageProvider* packages,
                                     frSpeedTreeManager* trees)
{
    m_transforms = transforms;
    m_packages = packages;
    m_trees = trees;
}

// Resolved anew on each call, so a process-wide manager that appears after construction is still
// found.
frSpeedTreeManager* SpeedTreeComponentManager::TreeManager() const
{
    return m_trees ? m_trees : frSpeedTreeManager::Get();
}

void SpeedTreeComponentManager::AttachRender(RenderComponentTable* table, SceneGraphBackend* backend)
{
    // Attaching works once: with a table already set the call returns, and the handler and kind
    // stay as they were.
    if (!table || !backend || m_table)
        return;
    m_table = table;
    m_backend = backend;
    // The handler gets the raw m_trees, not TreeManager(), so a null stays null and the handler
    // looks up the process's manager whenever it needs it.
    m_handler = new SpeedTreeRenderHandler(backend, m_trees);
    m_kind = backend->RegisterHandler(m_handler, "SpeedTree");
}

uint32_t SpeedTreeComponentManager::RenderRowCount() const { return m_handler ? m_handler->RowCount() : 0; }

// Trees added before a failing row stay added. With three rows of which the second fails, the
// first keeps its tree and the third is not tried.
bool SpeedTreeComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& row : batch)
        if (!AddTree(row.entity, *static_cast<const SpeedTreeSpec*>(row.spec), error))
            return false;
    return true;
}

// Resolves the model, then the transform, then creates the instance, and only after that writes
// the maps and the change record. A failure at any step therefore leaves no entry behind for this
// add.
bool SpeedTreeComponentManager::AddTree(EntityID entity, const SpeedTreeSpec& spec, fStringA* error)
{
    frSpeedTreeManager* trees = TreeManager();
    const char* name = spec.resourceName ? spec.resourceName : "";
    Resource::AssetPackage* package = m_packages ? m_packages->FindForEntity(entity) : nullptr;
    // This reference belongs to the function itself and covers the use of the package's context
    // below. Each return path after this point has to release it.
    if (package)
        package->AddRef();
    // The first context that exists wins: the package's, the fallback, then the world's. A package
    // without a context falls through like no package at all; with none left the lookup is skipped
    // and the add fails.
    ResourceProvider* context = package && package->Context()
                                    ? static_cast<ResourceProvider*>(package->Context())
                                    : m_fallbackContext ? m_fallbackContext
                                    : m_world           ? static_cast<ResourceProvider*>(m_world->GetResourceContext())
                                                        : nullptr;
    const void* data = nullptr;
    // Also the reason reported when the resource type or the context is missing. It changes to
    // "OK" only for a reference that resolved but holds no data.
    const char* reason = "Symbol not found";
    if (SpeedTreeResourceType* type = SpeedTreeResourceType::Get(); type && context)
    {
        const ResourceReference reference(type->MakeSymbolKey(name), context);
        data = reference.Data();
        if (reference.IsResolved() && !data)
            reason = "OK";
    }
    if (!data || !trees)
    {
        // A tree the content names but does not hold is the content's fault: the run ends failed.
        ContentFaults::Add();
        AppendTreeError(error, String::Format("Failed to find SpeedTree resource named '%s': %s.  Check you have also "
                                              "included the correct asset packages!",
                                              name, trees ? reason : "no tree manager"));
        if (package)
            package->Release();
        return false;
    }
    const TransformID transform = m_transforms ? m_transforms->GetTransformIndex(entity) : kNoTransform;
    const uint32_t slot = transform == kNoTransform ? kNoTransform : m_transforms->SlotOfId(transform);
    // This also covers a missing transform manager, which is why m_transforms is used without a
    // test further down. Unlike the other two failures, this one is not counted as a content
    // fault.
    if (slot == kNoTransform)
    {
        AppendTreeError(error, String::Format("Entity %llu has no transform for its SpeedTree '%s'.",
                                              static_cast<unsigned long long>(entity), name));
        if (package)
            package->Release();
        return false;
    }
    const SymbolHandle forest =
        spec.forestName && spec.forestName[0] ? SymbolHandle(spec.forestName) : m_defaultForest;
    float m[4][4];
    SpeedTreeMatrixOf(m_transforms->GetWorldTransformByIndex(slot), m);
    // Only the instance gets the converted scale; m_scales keeps the specification's. A scale of 2
    // reaches AddInstance as 0.6096, while FindScale answers 2.
    const float instanceScale = spec.scale * 0.3048f;
    frSpeedTreeInstance* instance = trees->AddInstance(forest, data, context, m, instanceScale);
    if (!instance)
    {
        ContentFaults::Add();
        AppendTreeError(error, String::Format("SpeedTree resource '%s' could not be loaded by the tree kit.", name));
        if (package)
            package->Release();
        return false;
    }
    trees->MoveInstance(instance, m, false);
    m_instances[entity] = instance;
    m_scales[entity] = spec.scale;
    if (m_table)
    {
        // The render table has its own transform manager, which need not be the one used above, so
        // the entity is looked up again there. Without an entry the table receives kNoTransform.
        TransformManager* tableTransforms = m_table->Transforms();
        const TransformID t = tableTransforms ? tableTransforms->GetTransformIndex(entity) : kNoTransform;
        const RenderComponentTable::AddResult added = m_table->AddEntity(entity, uint32_t(t));
        ComponentChangeList& list = m_table->PendingChangeList();
        // The record stores an offset into the payload buffer, not a pointer; the handler adds it
        // to Data() when it applies the record. The alignment is needed for the placement new
        // below.
        const uint64_t offset = list.Payload().AllocAligned(sizeof(SpeedTreeAddPayload), alignof(SpeedTreeAddPayload));
        // A second reference, owned by the payload. It keeps the package alive after this function
        // drops its own, until AfterAdditions releases it.
        if (package)
            package->AddRef();
        ::new (list.Payload().Data() + offset) SpeedTreeAddPayload{package, instance};
        list.AddRecord(added.handle, m_kind, offset, added.isNew);
    }
    if (package)
        package->Release();
    return true;
}

void SpeedTreeComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        // Only an entity this manager added has a row of its kind: a refused or never-added one
        // must not drop another component's reference on the entity's row.
        auto scale = m_scales.find(e);
        if (scale == m_scales.end())
            continue;
        // Erased before the row is touched, so an entity listed twice releases its row once: the
        // second pass finds no scale and moves on.
        m_scales.erase(scale);
        m_instances.erase(e);
        if (!m_table)
            continue;
        const RenderTransformID h = m_table->FindHandle(e);
        if (h != kNoRenderTransform)
            m_table->RemoveEntity(m_kind, h);
    }
}

// Searches without inserting, so asking for an unknown entity does not change TreeCount. After
// FreeData it returns null even where FindScale still answers.
const frSpeedTreeInstance* SpeedTreeComponentManager::FindInstance(EntityID entity) const
{
    auto found = m_instances.find(entity);
    return found == m_instances.end() ? nullptr : found->second;
}

// `scale` may be null to ask only whether the entity has a tree. When the result is false,
// `*scale` is left unwritten.
bool SpeedTreeComponentManager::FindScale(EntityID entity, float* scale) const
{
    auto found = m_scales.find(entity);
    if (found == m_scales.end())
        return false;
    if (scale)
        *scale = found->second;
    return true;
}

frSpeedTreeManager* SpeedTreeRenderHandler::Trees() const { return m_trees ? m_trees : frSpeedTreeManager::Get(); }

SceneModelSubSystem* SpeedTreeRenderHandler::Models() const
{
    return m_backend ? dynamic_cast<SceneModelSubSystem*>(m_backend->GetSubSystem(SceneGraphBackend::kModels)) : nullptr;
}

uint32_t SpeedTreeRenderHandler::RowCount() const
{
    const SceneModelSubSystem* models = Models();
    return models ? models->TreeCount() : 0;
}

void SpeedTreeRenderHandler::ApplyAdditions(const uint32_t* handles, const uint64_t* offsets, const fByteBuffer& payload,
                                            uint64_t count)
{
    SceneModelSubSystem* models = Models();
    for (uint64_t i = 0; i < count; ++i)
    {
        const auto* p = reinterpret_cast<const SpeedTreeAddPayload*>(payload.Data() + offsets[i]);
        // Records are offered one at a time, so a refusal concerns a single tree and the rest
        // still go in.
        if (models && models->AddTrees(&handles[i], p, 1))
            continue;
        // The model side did not take this instance, so nothing there will remove it later; it
        // goes back to the trees' manager now.
        if (frSpeedTreeManager* trees = Trees(); trees && p->instance)
            trees->RemoveInstance(p->instance);
    }
}

void SpeedTreeRenderHandler::ApplyRemovals(const uint32_t* handles, const uint64_t*, uint64_t count, uint64_t)
{
    if (SceneModelSubSystem* models = Models(); models && count)
        models->RemoveModels(handles, uint32_t(count));
}

// Runs over all records, including those ApplyAdditions handed back, because AddTree took a
// reference for each payload with a package.
void SpeedTreeRenderHandler::AfterAdditions(const uint64_t* offsets, const fByteBuffer& payload, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i)
    {
        const auto* p = reinterpret_cast<const SpeedTreeAddPayload*>(payload.Data() + offsets[i]);
        if (p->package)
            p->package->Release();
    }
}
