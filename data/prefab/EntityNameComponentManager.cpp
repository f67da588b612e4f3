// Entity names by transform slot (entities without a transform by hash), and path walks over the
// transform hierarchy's child lists.
#include "data/prefab/EntityNameComponentManager.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentManagerServices.h"
#include "data/prefab/EntityPathText.h"
#include "kestro/src/core/entity/TransformManager.h"

#include <cstring>

using Prefabs::EndsEntityPathComponent;
using Prefabs::EntityPathStep;

// Stores each name in one of two places and answers path and name queries from both. SetEntityName
// asks SlotOf for the entity's transform slot: with one, the text goes into three parallel arrays
// indexed by slot, otherwise into a pair of hash maps. Path lookups walk child slots from the root
// or a given entity, and turn to the hash maps only for a name unmatched at the root. The
// transform manager must be set before names are added, since it decides where they go. The arrays
// are resized together and guarded by the hierarchy lock during walks.
EntityNameComponentManager::EntityNameComponentManager() : ComponentManagerBase(fStringA("EntityName"))
{
    m_names.Resize(kInitialSlots);
    m_lengths.Resize(kInitialSlots);
    m_owners.Resize(kInitialSlots);
    for (uint32_t i = 0; i < kInitialSlots; ++i)
    {
        m_names[i] = nullptr;
        m_lengths[i] = 0;
        m_owners[i] = kNoEntity;
    }
}

EntityNameComponentManager::~EntityNameComponentManager() = default;

void EntityNameComponentManager::Configure()
{
    static const char* const kProvided[] = {"name"};
    // Optional, because an entity without a transform can still be named through the hash maps.
    static const char* const kOptional[] = {"transform"};
    Entity::SpecDefFeatures features;
    features.counts[Entity::SpecDefFeatures::Provided] = 1;
    features.names[Entity::SpecDefFeatures::Provided] = kProvided;
    features.counts[Entity::SpecDefFeatures::RequiredOptional] = 1;
    features.names[Entity::SpecDefFeatures::RequiredOptional] = kOptional;
    ApplySpecFeatures(features);
}

void EntityNameComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    // A negative id leaves no transform manager: names then all go into the hash maps and
    // FindEntityByPath finds nothing.
    const int32_t id = set->Registries()->components.FindTransformID();
    m_transforms = id >= 0 ? static_cast<TransformManager*>(set->Manager(uint32_t(id))) : nullptr;
}

uint32_t EntityNameComponentManager::SlotOf(EntityID entity) const
{
    return m_transforms ? m_transforms->FindSlot(entity) : kNoTransform;
}

bool EntityNameComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        // The block holds a pointer to the text, hence the extra dereference. A missing block or
        // null text gives an empty name.
        const char* text = batch[i].spec ? *static_cast<const char* const*>(batch[i].spec) : nullptr;
        SetEntityName(batch[i].entity, text ? text : "");
    }
    return true;
}

bool EntityNameComponentManager::SetEntityName(EntityID entity, const char* text)
{
    const uint32_t slot = SlotOf(entity);
    if (slot == kNoTransform)
    {
        // A new text for the entity replaces its old key first: the old text may be gone.
        if (const char** old = m_byEntity.Find(entity))
            m_byName.Erase(*old);
        m_byName[text] = entity;
        m_byEntity[entity] = text;
        return true;
    }
    // Readers walk the arrays under the hierarchy lock; growing them must not race a walk.
    fScopedExclusiveLock hold(m_transforms->HierarchyLock());
    if (slot >= m_names.Count())
    {
        const uint64_t before = m_names.Count();
        // Sized from the slot and not from the old count, so one step is enough however far the
        // slot lies: slot 1024 gives 2050 entries.
        const uint64_t count = 2 * (uint64_t(slot) + 1);
        m_names.Resize(count);
        m_lengths.Resize(count);
        m_owners.Resize(count);
        for (uint64_t i = before; i < count; ++i)
        {
            m_names[i] = nullptr;
            m_lengths[i] = 0;
            m_owners[i] = kNoEntity;
        }
    }
    m_names[slot] = text;
    m_lengths[slot] = uint32_t(std::strlen(text));
    // The owner lets SlotName reject this text once the slot has passed to another entity.
    m_owners[slot] = entity;
    m_slotOf[entity] = slot;
    return true;
}

void EntityNameComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        if (const char** text = m_byEntity.Find(e))
        {
            m_byName.Erase(*text);
            m_byEntity.Erase(e);
        }
        // The transform may have gone first: the recorded slot is cleared if it is still e's.
        if (const uint32_t* slot = m_slotOf.Find(e))
        {
            // If another entity has since been named in this slot, its entry must stay.
            if (m_owners[*slot] == e)
            {
                m_names[*slot] = nullptr;
                m_lengths[*slot] = 0;
                m_owners[*slot] = kNoEntity;
            }
            m_slotOf.Erase(e);
        }
    }
}

// Null for a slot beyond the arrays, which grow only when a name is stored, for an unnamed slot
// and for one whose entity has changed. The length is written only on success.
const char* EntityNameComponentManager::SlotName(uint32_t slot, uint32_t* length) const
{
    if (slot >= m_names.Count() || !m_names[slot] || m_owners[slot] != m_transforms->EntityAt(slot))
        return nullptr;
    *length = m_lengths[slot];
    return m_names[slot];
}

// Accepts "lamp/./" as lamp, but "lamp/bulb" gives no entity, since an entity without a transform
// has no children to descend to.
EntityID EntityNameComponentManager::FindUnparented(const char* rest) const
{
    const size_t keyLength = std::strcspn(rest, "./\\");
    const fStringA key = fStringA::FromChars(rest, keyLength);
    const EntityID* found = m_byName.Find(key.CStr());
    if (!found)
        return kNoEntity;
    // Only separators and single "." components may follow the name.
    for (const char* p = rest + keyLength; *p;)
    {
        if (Prefabs::IsEntityPathSeparator(*p))
            ++p;
        else if (p[0] == '.' && EndsEntityPathComponent(p[1]))
            ++p;
        else
            return kNoEntity;
    }
    return *found;
}

EntityID EntityNameComponentManager::FindEntityByPath(EntityID from, const char* path)
{
    if (!path || !m_transforms)
        return kNoEntity;
    const uint32_t root = TransformManager::kRootSlot;
    const char* p = path;
    uint32_t current = root;
    if (Prefabs::IsEntityPathSeparator(*p))
        ++p;
    else if (from != kNoEntity)
    {
        const uint32_t slot = SlotOf(from);
        // A start entity without a transform begins at the root, as if none were given.
        current = slot == kNoTransform ? root : slot;
    }

    // Held for the whole walk, so that neither the sibling links nor the name arrays change under
    // it.
    fScopedSharedLock hold(m_transforms->HierarchyLock());
    while (*p)
    {
        int stepLength = 0;
        const EntityPathStep step = Prefabs::NextEntityPathStep(p, &stepLength);
        if (step == EntityPathStep::Invalid)
            return kNoEntity;
        if (step == EntityPathStep::Up && current != root)
        {
            // ".." at the root stays there.
            const uint32_t parent = m_transforms->ParentSlot(current);
            current = parent == kNoTransform ? root : parent;
        }
        if (step != EntityPathStep::Name)
        {
            p += stepLength;
            continue;
        }
        uint32_t match = kNoTransform;
        for (uint32_t c = m_transforms->FirstChildSlot(current); c != kNoTransform; c = m_transforms->NextSiblingSlot(c))
        {
            uint32_t length = 0;
            const char* name = SlotName(c, &length);
            // The whole name must match and the path component must end there: "arm" fails on
            // "armour" because 'o' follows. If the path is shorter, the comparison already fails
            // and p[length] is not read. An empty name cannot match, since p stands on a name
            // character.
            if (name && std::strncmp(name, p, length) == 0 && EndsEntityPathComponent(p[length]))
            {
                match = c;
                p += length;
                // The first matching sibling is taken for good; a later failure does not come back
                // to try another with the same name.
                break;
            }
        }
        if (match != kNoTransform)
        {
            current = match;
            continue;
        }
        // Below the root an unmatched name ends the search.
        return current == root ? FindUnparented(p) : kNoEntity;
    }
    // Paths such as "/" or ".." that end at the root name no entity.
    return current == root ? kNoEntity : m_transforms->EntityAt(current);
}

const char* EntityNameComponentManager::GetEntityName(EntityID entity) const
{
    const uint32_t slot = SlotOf(entity);
    if (slot != kNoTransform)
    {
        uint32_t length = 0;
        return SlotName(slot, &length);
    }
    const char* const* text = m_byEntity.Find(entity);
    return text ? *text : nullptr;
}

fStringA EntityNameComponentManager::GetEntityPath(EntityID entity)
{
    const uint32_t slot = SlotOf(entity);
    if (slot == kNoTransform)
    {
        const char* const* text = m_byEntity.Find(entity);
        return fStringA(text ? *text : "???");
    }
    // Collected from the entity up, written from the top down.
    fArray<const char*> names;
    {
        fScopedSharedLock hold(m_transforms->HierarchyLock());
        // The root slot is left out, so the path has no leading separator.
        for (uint32_t s = slot; s != kNoTransform && s != TransformManager::kRootSlot; s = m_transforms->ParentSlot(s))
        {
            uint32_t length = 0;
            const char* name = SlotName(s, &length);
            names.PushBack(name ? name : "???");
        }
    }
    fStringA path;
    // Counts down safely with an unsigned index. For lamp, room, house it runs 2, 1, 0 and writes
    // "house/room/lamp", with no separator after the last name.
    for (uint64_t i = names.Count(); i-- > 0;)
    {
        path.AppendCString(names[i]);
        if (i > 0)
            path.AppendCString("/");
    }
    return path;
}
