// The creation phase of the prefab manager: prefabs found or compiled for the taken requests,
// every node tree given ids before any entity is built, and each node built into one component
// list (Transform, EntityName, the node's components) handed to the entity manager. Precompiled
// blocks are reused unless a property value or an entity reference needs a block of its own.
#include "data/prefab/PrefabManager.h"

#include "data/prefab/ContentOverlayContext.h"
#include "data/prefab/PrefabBuildTable.h"
#include "data/prefab/PrefabCompileContext.h"
#include "data/prefab/PrefabImage.h"
#include "data/prefab/PrefabLog.h"
#include "data/prefab/PrefabTableReference.h"
#include "data/prefab/PropertyValues.h"
#include "data/prefab/PublicProperties.h"
#include "data/spec/ComponentSpec.h"
#include "data/spec/SpecResourcePins.h"
#include "data/spec/SpecScriptValues.h"
#include "data/spec/SpecValueTypeSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/ResourceLoadedBlocks.h"
#include "script/host/LuaScript.h"
#include "script/host/LuaSpecValue.h"
#include "script/host/LuaStateHolder.h"

#include <cmath>
#include <cstring>
#include <new>

// Turns a batch of creation requests into entities in two passes under the entity manager's lock.
// ProcessCreateRequests settles each request's prefab and registers the top-level nodes in the
// build table; BuildEntity then walks the trees depth first, so a path can resolve to an entity
// that has no components yet. BuildEntity gathers components in member lists shared by all nodes,
// so a node has to hand over its list before it descends. Each item's use count ties a prefab to
// the entities built from it, and definition tables are read on demand through LazyTable.
KESTRO_LOG_CHANNEL(g_logPrefabs, "Prefabs");

using Kestro::PrefabRes::CompiledPrefabNode;
using Kestro::PrefabRes::Prefab;

namespace Prefabs
{
namespace
{
// The orientation of angles a1 about Y, a2 about X and a3 about Z: qY(a1) qX(a2) qZ(a3).
fQuaternion OrientationFromAngles(float a1, float a2, float a3)
{
    // Half angles, because a unit quaternion holds the sine and cosine of half its rotation: a1 =
    // pi with a2 = a3 = 0 gives s1 = 1, c1 = 0 and the result (0, 1, 0, 0), a half turn about Y.
    const float s1 = std::sin(a1 * 0.5f), c1 = std::cos(a1 * 0.5f);
    const float s2 = std::sin(a2 * 0.5f), c2 = std::cos(a2 * 0.5f);
    const float s3 = std::sin(a3 * 0.5f), c3 = std::cos(a3 * 0.5f);
    return fQuaternion(c1 * s2 * c3 + s1 * c2 * s3, s1 * c2 * c3 - c1 * s2 * s3, c1 * c2 * s3 - s1 * s2 * c3,
                       c1 * c2 * c3 + s1 * s2 * s3);
}

void TransformFromBlock(TransformParams& out, const void* block, EntityID parent)
{
    Kestro::PrefabRes::PrefabTransformBlock t;
    std::memcpy(&t, block, sizeof(t));
    out.parent = parent;
    out.position = fVector3(t.position[0], t.position[1], t.position[2], 0.0f);
    out.orientation = OrientationFromAngles(t.rotation[0], t.rotation[1], t.rotation[2]);
    out.localSpace = 1;
    out.useTransform = t.useTransform;
}

// A holder of a new EntityName block: a pointer to the text right behind it, in one allocation with
// the holder.
ComponentParams* NewNameHolder(const char* name)
{
    const size_t length = name ? std::strlen(name) : 0;
    ComponentParams* holder = ComponentParams::NewWithBlock(sizeof(char*) + length + 1);
    auto* block = static_cast<char*>(holder->Block());
    char* text = block + sizeof(char*);
    if (length)
        std::memcpy(text, name, length);
    text[length] = 0;
    std::memcpy(block, &text, sizeof(text));
    return holder;
}

// A counted holder that stays with the caller until the entity manager accepts the components.
struct LocalBlock
{
    uint32_t componentId;
    ComponentParams* holder;
};
} // namespace

// Answers from a per-id cache filled on the first call. Callers rule out a negative id before the
// cast, since -1 as uint32_t would ask for some four billion slots.
uint8_t PrefabManager::ComponentFlags(uint32_t componentId, const char* name)
{
    if (componentId >= m_componentFlags.Count())
    {
        // With 4 slots and id 9 the tables grow to 10 and slots 4 to 9 are zeroed, so FlagKnown is
        // clear for ids not asked about yet. Widening before the + 1 keeps the largest id from
        // wrapping to 0.
        const uint64_t before = m_componentFlags.Count();
        m_componentFlags.Resize(uint64_t(componentId) + 1);
        m_componentBlockBytes.Resize(uint64_t(componentId) + 1);
        for (uint64_t i = before; i < m_componentFlags.Count(); ++i)
        {
            m_componentFlags[i] = 0;
            m_componentBlockBytes[i] = 0;
        }
    }
    uint8_t& flags = m_componentFlags[componentId];
    if (!(flags & FlagKnown))
    {
        // Set before the lookup, so a component without a specification is remembered too and
        // warns once, not for every entity.
        flags = FlagKnown;
        const ComponentSpec* spec = FindSpecDef(fStringA(name), nullptr);
        if (!spec)
            fLogPrefabsWarn("No SpecDef for component %s; its prefab blocks are used as they are", name);
        else
            flags |= (spec->isLuaComponent ? FlagScript : 0) | (spec->hasEntityReferences ? FlagEntityReferences : 0);
        // Compiled blocks are packed without tail padding: a component reads its members, up to
        // the last one's end, which is the specification's struct size.
        m_componentBlockBytes[componentId] =
            spec && m_entityValueTypes ? GetStructLayout(*m_entityValueTypes, spec).size : 0;
    }
    return flags;
}

uint32_t PrefabManager::ComponentBlockBytes(uint32_t componentId, const char* name)
{
    ComponentFlags(componentId, name);
    return m_componentBlockBytes[componentId];
}

// Compares, for a whole tree, the bytes each precompiled block has loaded with the bytes its
// component reads. One short block refuses the tree before any of its entities is built, so no
// partial tree is left behind.
bool PrefabManager::ParameterBlocksHeld(const CompiledPrefabNode* node, const char* prefabName, uint32_t depth)
{
    // The archive bounded the tree's depth when it checked the image; this bound only keeps the
    // walk finite should that ever change.
    if (depth > 64)
        return false;
    for (uint32_t m = 0; m < node->componentCount; ++m)
    {
        const void* block = node->componentParams[m];
        const char* componentName = node->componentNames[m];
        int32_t id = node->componentIds[m];
        if (id < 0)
            id = FindComponentId(componentName);
        if (!block || id < 0 || (ComponentFlags(uint32_t(id), componentName) & FlagScript))
            continue;
        const uint64_t need = ComponentBlockBytes(uint32_t(id), componentName);
        uint64_t held = 0;
        fStringA archive;
        // A component that reads 24 bytes is refused with 20 held and passes with 24; a size of 0,
        // which also stands for an unknown one, passes without asking.
        if (need && (!ResourceLoadedBlocks::BytesAt(block, held, &archive) || held < need))
        {
            fLogPrefabsError("Prefab %s refused: archive %s holds %llu bytes of its %s parameter block, whose component reads %llu",
                             prefabName, archive.IsEmpty() ? "(none)" : archive.CStr(), static_cast<unsigned long long>(held),
                             componentName, static_cast<unsigned long long>(need));
            return false;
        }
    }
    for (uint32_t i = 0; i < node->childCount; ++i)
        if (!ParameterBlocksHeld(node->children[i], prefabName, depth + 1))
            return false;
    return true;
}

void PrefabManager::ProcessCreateRequests(CreationMap& creations)
{
    // Lock order: entity manager, then parameter; the entity manager's goes first once every
    // entity is built, so the hold is not scoped.
    fArray<const Prefab*> unused;
    m_entityManager->Lock();
    {
        // CompileAnonymousPrefab takes this same lock again further down, so the path relies on
        // the lock letting its holder in twice. The hold outlasts the entity manager's and covers
        // the releases at the end.
        fScopedExclusiveLock paramHold(m_parameterLock);
        void* previousScope = m_overlay ? m_overlay->InstallAsCurrentScope(m_scriptState) : nullptr;

        uint32_t needed = 0;
        for (auto& node : creations)
        {
            // A prefab already set wins, then a name, then a table. A request that ends up with
            // none still runs through the second pass, which completes it and frees its values
            // without building anything.
            EntityCreateParams& r = node.Value();
            if (!r.prefab && !r.prefabName.IsEmpty())
            {
                fStringA error;
                r.prefab = FindPrefab(r.prefabName, &error);
                if (!r.prefab)
                    fLogPrefabsError("Entity %llu: %s", static_cast<unsigned long long>(node.Key()), error.CStr());
            }
            else if (!r.prefab && r.prefabTable)
            {
                auto* table = dynamic_cast<PrefabTableReference*>(r.prefabTable);
                if (table)
                    r.prefab = CompileAnonymousPrefab(table->Table(), fStringA());
            }
            // A prefab compiled at run time whose SpecDefs or name lists have unloaded since
            // holds addresses into data that has gone: it builds nothing.
            if (r.prefab)
            {
                PrefabItem* item = FindItem(r.prefab);
                if (item && item->pins && item->pins->IsStale())
                {
                    fLogPrefabsError("Entity %llu: prefab %s was compiled against a resource that is no longer loaded",
                                     static_cast<unsigned long long>(node.Key()), item->name.CStr());
                    if (r.prefabTable)
                        ReleasePrefab(r.prefab);
                    r.prefab = nullptr;
                }
            }
            // Only resource images are measured: the blocks of a run-time prefab lie in the
            // manager's own allocation, not in a loaded archive.
            if (r.prefab && !IsRunTimeCompiled(r.prefab) &&
                !ParameterBlocksHeld(r.prefab, r.prefabName.IsEmpty() ? "(unnamed)" : r.prefabName.CStr(), 0))
                r.prefab = nullptr;
            if (r.entityName.IsEmpty())
                r.entityName = GenerateEntityName(r.prefabName);
            // Counts top-level entries only: a whole prefab takes one and a descendantsOnly
            // request one per child of the root, so one of each, the latter with 3 children, needs
            // 4.
            if (r.prefab)
                needed += r.descendantsOnly ? r.prefab->childCount : 1;
        }

        // Each entity built keeps at least its transform and name blocks.
        ReserveParams(uint64_t(needed) * 2, needed);
        const uint32_t first = m_buildTable->Reserve(needed);
        m_buildTable->SetChildren(0, first, first + needed);
        uint32_t next = first;
        for (auto& node : creations)
        {
            const EntityCreateParams& r = node.Value();
            if (!r.prefab)
                continue;
            if (r.descendantsOnly)
            {
                for (uint32_t k = 0; k < r.prefab->childCount; ++k)
                    m_buildTable->Register(next++, m_entityManager->CreateEntity(), r.prefab->children[k],
                                           r.prefab->childNames[k]);
                continue;
            }
            const uint32_t own = next++;
            m_buildTable->Register(own, node.Key(), r.prefab, r.entityName.CStr());
            if (r.transformParent != kNoEntity)
            {
                const uint32_t outside = m_buildTable->Reserve(1);
                m_buildTable->At(outside).entity = r.transformParent;
                m_buildTable->At(own).outsideParent = outside;
            }
        }

        // Starts over at the same entry. Both loops have to walk creations in the same order and
        // skip the same requests, or a node would be built with another node's id.
        next = first;
        for (auto& node : creations)
        {
            EntityCreateParams& r = node.Value();
            if (r.prefab)
            {
                PrefabItem* item = FindItem(r.prefab);
                if (!item)
                    item = CreatePrefabItem(r.prefab, LuaRef(), r.prefabName.IsEmpty() ? r.entityName : r.prefabName);
                // The use taken by the compile only kept the item until now; from here the
                // entities count, and an item still at 0 afterwards goes on the unused list.
                if (r.prefabTable)
                    item->uses = 0;
                TransformParams transform;
                if (r.hasTransform)
                {
                    transform.parent = r.transformParent;
                    transform.orientation = r.orientation;
                    transform.position = r.position;
                    transform.localSpace = r.localSpace;
                    transform.useTransform = r.useTransform;
                }
                if (r.descendantsOnly)
                {
                    LazyTable root;
                    root.direct = &item->table;
                    for (uint32_t k = 0; k < r.prefab->childCount; ++k)
                    {
                        const char* name = r.prefab->childNames[k];
                        // Property values are looked up under a prefix that EnterChild extends.
                        // The earlier prefix has to be put back before the next sibling, or its
                        // values would be searched below this one.
                        const fStringA previous = r.propertyValues ? r.propertyValues->EnterChild(name) : fStringA();
                        LazyTable child;
                        child.parent = &root;
                        child.name = name;
                        BuildEntity(r.prefab->children[k], child, item, next++, kNoEntity, r.token, nullptr,
                                    r.propertyValues, name);
                        if (r.propertyValues)
                            r.propertyValues->RestorePrefix(previous);
                    }
                }
                else
                {
                    LazyTable root;
                    root.direct = &item->table;
                    BuildEntity(r.prefab, root, item, next++, kNoEntity, r.token, r.hasTransform ? &transform : nullptr,
                                r.propertyValues, r.entityName.CStr());
                }
                if (item->uses == 0)
                    unused.PushBack(r.prefab);
            }
            CompleteRequest(r.token);
            delete r.propertyValues;
            r.propertyValues = nullptr;
            // The request's own id was never built, only the children under fresh ids, so it goes
            // once they are done.
            if (r.descendantsOnly)
                m_entityManager->DestroyEntity(node.Key());
        }
        m_buildTable->Reset();
        m_entityManager->Unlock();

        // Items that no built entity holds go at once.
        for (const Prefab* prefab : unused)
        {
            // Looked up and tested again, because a prefab shared by several requests may be
            // listed twice, or may have gained uses from a later one.
            PrefabItem* item = FindItem(prefab);
            if (item && item->uses == 0)
            {
                item->uses = 1;
                ReleasePrefab(prefab);
            }
        }
        if (m_overlay)
            m_overlay->RestoreScope(m_scriptState, previousScope);
    }
}

// Climbs to the nearest ancestor already read, then steps down through Children by name: for Lamp
// inside Room it reads Children.Room of the root, then Children.Lamp of that. Each level keeps its
// result, even an empty one, so Room's other children reuse it.
const LuaRef& PrefabManager::LazyTable::Get()
{
    if (!done)
    {
        done = true;
        if (direct)
            value = *direct;
        else if (parent)
            value = SpecScript::GetField(SpecScript::GetField(parent->Get(), "Children"), name);
    }
    return value;
}

void PrefabManager::BuildEntity(const CompiledPrefabNode* node, LazyTable& table, PrefabItem* item, uint32_t entry,
                                EntityID parent, int64_t token, const TransformParams* transform,
                                PropertyValueSource* values, const char* name)
{
    const EntityID entity = m_buildTable->At(entry).entity;
    // Has to be set before a block is written: entity fields pass the build table a bare path, so
    // the table needs to know which node is asking.
    m_buildTable->current = entry;

    // Component ids and flags first: the definition table is read only when some component needs
    // its script value or a block of its own, or when property values are given.
    bool needsTable = values != nullptr;
    for (uint32_t m = 0; m < node->componentCount; ++m)
    {
        int32_t id = node->componentIds[m];
        if (id < 0)
        {
            id = FindComponentId(node->componentNames[m]);
            if (id < 0)
                continue;
            // Later builds of this node skip the name lookup. A name without a component manager
            // stays at -1, is tried again next time and is reported in the second loop.
            node->componentIds[m] = id;
        }
        needsTable = needsTable || (ComponentFlags(uint32_t(id), node->componentNames[m]) & (FlagScript | FlagEntityReferences));
    }
    LuaRef components;
    PublicPropertyDefaults defaults(needsTable ? SpecScript::GetField(table.Get(), "Properties") : LuaRef());
    if (needsTable)
        components = SpecScript::GetField(table.Get(), "Components");
    uint64_t overrides = 0;
    if (values)
    {
        values->StampNodeProperties(defaults.PropertyCount() ? &defaults : nullptr);
        // Bit m stands for component m, and the bit after the last component for the Transform; a
        // set bit means the slot needs a block of its own.
        overrides = ComputeOverrideMask(node->properties, values);
    }
    const PublicPropertySource* source = values ? static_cast<const PublicPropertySource*>(values) : &defaults;

    fArray<ComponentAddEntry>& list = m_buildList;
    list.Clear();
    m_buildBlocks.Clear();
    m_buildBlockIds.Clear();
    auto keepHolder = [&](uint32_t componentId, ComponentParams* holder) {
        // One reference per holder, taken here and later either handed on to AdoptParams or
        // dropped by Release. Holders and ids are pushed together, so index i means the same
        // component in both lists.
        holder->AddRef();
        m_buildBlocks.PushBack(holder);
        m_buildBlockIds.PushBack(componentId);
        return holder->Block();
    };
    auto keep = [&](uint32_t componentId, void* block) { return keepHolder(componentId, new ComponentParams(block)); };

    if (node->transform && m_transformId != ~0u)
    {
        ComponentParams* holder = ComponentParams::NewWithBlock(sizeof(TransformParams));
        auto* params = new (holder->Block()) TransformParams();
        // With 3 components, bits 0 to 2 are theirs and bit 3 is the Transform's. The remainder
        // keeps the shift below 64, from where on it would be undefined.
        const uint32_t transformSlot = node->componentCount % 64;
        if (transform)
        {
            *params = *transform;
        }
        else if ((overrides >> transformSlot) & 1)
        {
            // A block written for this entity is read into params and freed at once, so unlike the
            // component blocks below it needs no holder. Without a specification the precompiled
            // one is used.
            const ComponentSpec* spec = FindSpecDef(fStringA("Transform"), nullptr);
            void* own = spec ? WriteParameterBlock(*m_entityValueTypes, SpecScript::GetField(components, "Transform"), *spec,
                                                   source)
                             : nullptr;
            TransformFromBlock(*params, own ? own : node->transform, parent);
            MemFree(own);
        }
        else
        {
            TransformFromBlock(*params, node->transform, parent);
        }
        list.PushBack(ComponentAddEntry{m_transformId, keepHolder(m_transformId, holder), nullptr});
    }
    if (m_entityNameId != ~0u)
        list.PushBack(ComponentAddEntry{m_entityNameId, keepHolder(m_entityNameId, NewNameHolder(name)), nullptr});

    for (uint32_t m = 0; m < node->componentCount; ++m)
    {
        const char* componentName = node->componentNames[m];
        const int32_t id = node->componentIds[m];
        if (id < 0)
        {
            fLogPrefabsWarn("Entity %s: no component manager %s", name ? name : "", componentName);
            continue;
        }
        const uint8_t flags = ComponentFlags(uint32_t(id), componentName);
        ComponentAddEntry entry{uint32_t(id), node->componentParams[m], nullptr};
        const bool overridden = m < 64 && ((overrides >> m) & 1);
        if (flags & FlagScript)
        {
            const ComponentSpec* spec = FindSpecDef(fStringA(componentName), nullptr);
            const LuaRef value = SpecScript::GetField(components, componentName);
            entry.block = nullptr;
            entry.scriptValue =
                new LuaSpecValue(spec ? NormaliseTableForSpec(*m_entityValueTypes, value, *spec, source) : value);
        }
        else if (overridden || (flags & FlagEntityReferences))
        {
            // An entity reference forces a block per entity even without property values: the same
            // path leads to a different id in each copy of the tree. Without a specification the
            // shared block stays.
            if (const ComponentSpec* spec = FindSpecDef(fStringA(componentName), nullptr))
                entry.block = keep(uint32_t(id),
                                   WriteParameterBlock(*m_entityValueTypes, SpecScript::GetField(components, componentName),
                                                       *spec, source));
        }
        list.PushBack(entry);
    }

    // Only top-level nodes have no parent here. The merge has to precede the copy into
    // m_buildRequests, which is what the entity manager is given.
    if (parent == kNoEntity)
        MergePendingAddition(entity, token, list);

    m_buildRequests.Clear();
    for (const ComponentAddEntry& e : list)
        m_buildRequests.PushBack(Entity::ComponentAddRequest{e.componentId, e.block, e.scriptValue});
    const bool accepted = m_entityManager->AddComponentsToEntity(entity, m_buildRequests.Data(),
                                                                 uint32_t(m_buildRequests.Count()), uint64_t(token));
    // Accepted blocks live in the parameter map until their components go; refused ones go now.
    for (uint64_t i = 0; i < m_buildBlocks.Count(); ++i)
    {
        if (accepted)
            AdoptParams(entity, m_buildBlockIds[i], m_buildBlocks[i]);
        else
            m_buildBlocks[i]->Release();
    }
    // The defaults are a local of this call, so values must not keep pointing at them; each child
    // attaches its own.
    if (values)
        values->StampNodeProperties(nullptr);

    const uint32_t firstChild = m_buildTable->At(entry).firstChild;
    // Child i sits at firstChild + i: with firstChild = 7 three children use entries 7, 8 and 9.
    // The parent's components were handed over first, so a child's Transform names an entity that
    // already has its own.
    for (uint32_t i = 0; i < node->childCount; ++i)
    {
        const char* childName = node->childNames[i];
        const fStringA previous = values ? values->EnterChild(childName) : fStringA();
        LazyTable child;
        child.parent = &table;
        child.name = childName;
        BuildEntity(node->children[i], child, item, firstChild + i, entity, token, nullptr, values, childName);
        if (values)
            values->RestorePrefix(previous);
    }

    // Counted per entity, not per tree: five nodes add five uses. The flag is the root's, while
    // the entity's prefab is recorded whether it is counted or not.
    if (IsInstanceCounted(item->prefab))
        ++item->uses;
    if (const Prefab** slot = m_instances.FindOrAdd(entity))
        *slot = item->prefab;
}

// Gets the definition behind a resource image by requiring its script module, calling GetRoot and
// flattening the table it returns. Every failure ends in an empty LuaRef.
LuaRef PrefabManager::LoadDefinitionTable(const Prefab* prefab, fArray<fStringA>& baseNames)
{
    const char* module = prefab->module ? prefab->module->name : nullptr;
    if (!module || !*module || !m_scriptState)
        return LuaRef();
    const LuaRef loaded = LuaScript::TryRequire(m_scriptState, module);
    const LuaRef getRoot = SpecScript::GetField(loaded, "GetRoot");
    if (getRoot.Type() != Kestro::Lua::LUA_TFUNCTION)
    {
        fLogPrefabsError("Prefab module %s has no GetRoot function", module);
        return LuaRef();
    }
    Kestro::Lua::lua_State* L = m_scriptState->State();
    getRoot.Push(L);
    // No arguments, one result. A failed call leaves its message on the Lua stack and a good one
    // its result; each path takes that one value off again, so the stack stays balanced.
    if (Kestro::Lua::lua_pcall(L, 0, 1, 0) != 0)
    {
        fLogPrefabsError("Prefab module %s: GetRoot failed: %s", module, Kestro::Lua::lua_tostring(L, -1));
        Kestro::Lua::lua_pop(L, 1);
        return LuaRef();
    }
    LuaRef root;
    LuaRef::Pop(root, L);
    if (!SpecScript::IsTable(root))
        return LuaRef();
    PrefabCompileContext::CollectBasePrefabNames(root, baseNames);
    PrefabCompileContext context(*this, *m_valueTypes, *m_propertyCompiler, root, fStringA("Root"));
    fStringA error;
    if (!context.FlattenNode(root, fStringA("Root"), error))
    {
        fLogPrefabsError("Prefab module %s: %s", module, error.CStr());
        return LuaRef();
    }
    return root;
}

// Returns the prefab with one use counted, which the caller has to give back or take over; null
// after a failed compile.
const Prefab* PrefabManager::CompileAnonymousPrefab(const LuaRef& table, const fStringA& name)
{
    fStringA prefabName = name;
    if (prefabName.IsEmpty())
    {
        fStringA base;
        if (SpecScript::ToText(SpecScript::GetField(table, "Prefab"), &base))
            prefabName = String::Format("anonymous prefab (inherits from %s)", base.CStr());
        else
            prefabName = "anonymous prefab";
    }
    PrefabCompileContext context(*this, *m_valueTypes, *m_propertyCompiler, table, prefabName);
    fArray<fStringA> bases;
    fStringA error;
    auto* pins = new SpecResourcePins(m_resources);
    Prefab* prefab = context.Compile(error, &bases, pins);
    if (!prefab)
    {
        delete pins;
        fLogPrefabsError("%s", error.CStr());
        return nullptr;
    }
    // No pins means nothing that could go stale, so the item gets null and the test in
    // ProcessCreateRequests passes it by. Otherwise the item takes the pins over.
    if (pins->Count() == 0)
    {
        delete pins;
        pins = nullptr;
    }
    fScopedExclusiveLock hold(m_parameterLock);
    PrefabItem* item = CreatePrefabItem(prefab, table, prefabName, &bases);
    item->pins = pins;
    ++item->uses;
    return prefab;
}

void PrefabManager::DestroyCompiledPrefab(const Prefab* prefab)
{
    fScopedExclusiveLock hold(m_parameterLock);
    // One prefab can be stored under several names, and they are collected first because erasing
    // during the walk would disturb it.
    fArray<fStringA> names;
    for (auto& node : m_compiledPrefabs)
        if (node.Value() == prefab)
            names.PushBack(node.Key());
    for (const fStringA& n : names)
        m_compiledPrefabs.Erase(n);
    // Last, so that no name leads to a prefab that may be gone. It gives back one use; entities
    // still counted keep the prefab.
    ReleasePrefab(prefab);
}
} // namespace Prefabs
