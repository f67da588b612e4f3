// The world's entity names for movies: records, orphans kept for subscribers, numbered names.
#include "interface/ui/UIEntityNameComponentManager.h"

#include <algorithm>
#include <string_view>

#include "interface/movies/UIMovie.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/TextResourceType.h"
#include "kestro/src/core/worlds/World.h"

#include <cinttypes>
#include <cstdio>
#include <new>

namespace Kestro::UserInterface
{
// Serves entity names to movies as a string provider and remembers which movies asked. A record
// lives in m_named while its entity has a name component; otherwise it is an orphan, kept only as
// long as it has subscribers. Adding a name takes over the orphan's subscribers, and removing one
// turns a subscribed record back into an orphan. The one lock guards the maps, the records and the
// number counters, and methods ending in Locked expect the caller to hold it.
UIEntityNameComponentManager::UIEntityNameComponentManager(const fStringA& worldName, movies::UIGameInterface* router)
    : ComponentManagerBase(fStringA("UIEntityName")), m_router(router)
{
    fStringA name(kRouterPrefix);
    name.Append(worldName);
    m_routerName = SymbolHandle(name.CStr());
    if (m_router)
        m_router->RegisterStringProvider(m_routerName, this);
}

UIEntityNameComponentManager::~UIEntityNameComponentManager()
{
    // Unbound before the records go, so the router no longer leads to this object while they are
    // being deleted.
    if (m_router)
        m_router->RegisterStringProvider(m_routerName, nullptr);
    fScopedLock lock(m_lock);
    for (auto& node : m_named)
        delete node.value;
    for (auto& node : m_orphans)
        delete node.value;
    m_named.Clear();
    m_orphans.Clear();
}

void UIEntityNameComponentManager::Init(ComponentManagerSet*, World* world, ScriptContextProvider*)
{
    if (world && !m_texts)
        m_texts = world->GetResourceContext();
}

fStringA UIEntityNameComponentManager::NameTokenPrefix() const
{
    return fStringA(m_routerName.IsNull() ? "" : m_routerName.GetText());
}

// The caller has already taken the record out of m_named, and this decides its fate: deleted
// without subscribers, otherwise kept as an orphan that still carries its last name.
void UIEntityNameComponentManager::RetireLocked(EntityID entity, Record* record)
{
    if (record->subscribers.Size())
    {
        // A subscriber that made an orphan before the name came keeps one record: the named one.
        if (Record** older = m_orphans.Find(entity))
        {
            for (auto& s : (*older)->subscribers)
                record->subscribers.Insert(s.key);
            delete *older;
            *older = record;
        }
        else
            m_orphans.Insert(entity, record);
    }
    else
        delete record;
}

void UIEntityNameComponentManager::Shutdown()
{
    fScopedLock lock(m_lock);
    // The pairs are copied out so that m_named is empty before any record is deleted or handed to
    // m_orphans. The destructor then cannot free the same record twice.
    fArray<std::pair<EntityID, Record*>> named;
    for (auto& node : m_named)
        named.PushBack({node.key, node.value});
    m_named.Clear();
    for (auto& entry : named)
        RetireLocked(entry.first, entry.second);
}

bool UIEntityNameComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
        if (row.spec)
            SetNameFromSpecification(row.entity, *static_cast<const UIEntityNameSpec*>(row.spec));
    return true;
}

void UIEntityNameComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    fScopedLock lock(m_lock);
    for (EntityID entity : entities)
    {
        Record** found = m_named.Find(entity);
        if (!found)
            continue;
        // Copied before the erase, since found points into the map's node.
        Record* record = *found;
        m_named.Erase(entity);
        RetireLocked(entity, record);
    }
}

void UIEntityNameComponentManager::SetNameFromSpecification(EntityID entity, const UIEntityNameSpec& spec)
{
    // A literal name wins over a text key and is used as it stands, with no number.
    if (spec.literalName)
        SetEntityName(entity, fStringW::FromUtf8(spec.literalName, fStringA(spec.literalName).Length()));
    else
        SetEntityName(entity, MakeNumberedName(spec.textKey));
}

// Joins the key's text and a running number: if the text is "Guard", the first two names are
// "Guard 1" and "Guard 2". When no text is found the name is just the space and the number.
fStringW UIEntityNameComponentManager::MakeNumberedName(const char* key)
{
    fStringW text;
    TextResourceType* type = TextResourceType::Get();
    if (type && m_texts && key && *key)
    {
        const fStringA symbol = type->MakeSymbolKey(key);
        // Covers the reading of the entry's data as well as the lookup, and ends before m_lock is
        // taken below.
        ResourceLockScope lock;
        const ResourceEntry* entry = LookupInProvider(m_texts, symbol, SymbolHash(symbol));
        if (entry && entry->Data())
            fStringW::ReadPacked(entry->Data(), text);
    }
    uint32_t number = 0;
    {
        fScopedLock lock(m_lock);
        // Counted by the key itself, not its text; a null key shares the empty key's counter.
        // Numbers are not handed back when an entity goes.
        uint32_t& next = m_numbering.FindOrAdd(fStringA(key ? key : ""));
        // Zero means a new counter or one that has wrapped: after 4294967295 the next number is 1,
        // never 0.
        if (next == 0)
            next = 1;
        number = next++;
    }
    char digits[32];
    std::snprintf(digits, sizeof digits, " %" PRIu64, uint64_t(number));
    text.Append(fStringW::FromCString(digits));
    return text;
}

void UIEntityNameComponentManager::SetEntityName(EntityID entity, const fStringW& name)
{
    fScopedLock lock(m_lock);
    // An entity already named has only its text replaced, so its subscribers stay.
    if (Record** found = m_named.Find(entity))
    {
        (*found)->name = name;
        return;
    }
    auto* record = new (std::nothrow) Record();
    if (!record)
        return;
    record->name = name;
    // A movie that subscribed before the name came keeps its subscription.
    if (Record** orphan = m_orphans.Find(entity))
    {
        // The subscribers are copied before the orphan is deleted, leaving the entity with one
        // record.
        for (auto& s : (*orphan)->subscribers)
            record->subscribers.Insert(s.key);
        delete *orphan;
        m_orphans.Erase(entity);
    }
    m_named.Insert(entity, record);
}

// Reads leading decimal digits after spaces or tabs and stops at the first other character: " 17
// abc" gives 17, while "abc", "-5" and null give 0.
uint32_t UIEntityNameComponentManager::ParseEntityText(const char* text)
{
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        const uint32_t digit = uint32_t(*text - '0');
        // Stops before a digit that would overflow. 429496729 followed by 5 makes 4294967295, the
        // largest 32-bit value; a 6 in that place is not taken in and 429496729 is returned.
        if (value > 429496729u || (value == 429496729u && digit > 5u))
            break;
        value = value * 10u + digit;
    }
    return value;
}

// An entity without a record gets a nameless orphan, so a movie can subscribe before the name
// exists. Callers must add a subscriber under the same lock, because an orphan is freed only when
// an unsubscribe empties it or at destruction.
UIEntityNameComponentManager::Record* UIEntityNameComponentManager::FindOrMakeLocked(EntityID entity)
{
    if (Record** found = m_named.Find(entity))
        return *found;
    if (Record** found = m_orphans.Find(entity))
        return *found;
    auto* record = new (std::nothrow) Record();
    if (record)
        m_orphans.Insert(entity, record);
    return record;
}

// Returns an empty string while the entity has no name, or when no record can be allocated; in the
// second case nothing is subscribed.
fStringW UIEntityNameComponentManager::GetNameAndSubscribe(const void* subscriber, const char* entityText)
{
    fScopedLock lock(m_lock);
    Record* record = FindOrMakeLocked(EntityID(ParseEntityText(entityText)));
    if (!record)
        return fStringW();
    record->subscribers.Insert(subscriber);
    return record->name;
}

void UIEntityNameComponentManager::Subscribe(const void* subscriber, const char* entityText)
{
    fScopedLock lock(m_lock);
    if (Record* record = FindOrMakeLocked(EntityID(ParseEntityText(entityText))))
        record->subscribers.Insert(subscriber);
}

void UIEntityNameComponentManager::Unsubscribe(const void* subscriber, const char* entityText)
{
    fScopedLock lock(m_lock);
    const EntityID entity(ParseEntityText(entityText));
    if (Record** orphan = m_orphans.Find(entity))
    {
        Record* record = *orphan;
        record->subscribers.EraseKey(subscriber);
        // The last subscriber leaving frees an orphan; a named record stays without any.
        if (!record->subscribers.Size())
        {
            m_orphans.Erase(entity);
            delete record;
        }
        return;
    }
    if (Record** named = m_named.Find(entity))
        (*named)->subscribers.EraseKey(subscriber);
}

void UIEntityNameComponentManager::UnsubscribeAll(const void* subscriber)
{
    fScopedLock lock(m_lock);
    for (auto& node : m_named)
        node.value->subscribers.EraseKey(subscriber);
    // Emptied orphans are listed first and erased afterwards, so the map does not change while it
    // is being walked.
    fArray<EntityID> emptied;
    for (auto& node : m_orphans)
    {
        node.value->subscribers.EraseKey(subscriber);
        if (!node.value->subscribers.Size())
            emptied.PushBack(node.key);
    }
    for (EntityID entity : emptied)
    {
        delete *m_orphans.Find(entity);
        m_orphans.Erase(entity);
    }
}

uint32_t UIEntityNameComponentManager::NamedCount()
{
    fScopedLock lock(m_lock);
    return uint32_t(m_named.Size());
}

void UIEntityNameComponentManager::GetString(fStringW& out, movies::UIMovie* movie, const char* rest, uint32_t, uint32_t, bool)
{
    // The text after the provider's prefix is the entity number, and the movie's own pointer is
    // the subscriber. Unsubscribing it later needs that same pointer.
    out = GetNameAndSubscribe(movie, rest);
    fStringA given(movie && !movie->Name().IsNull() ? movie->Name().GetText() : "");
    const fStringA name = fStringA::FromStringW(out);
    given.AppendCString(" \"");
    given.AppendCString(name.CStr() ? name.CStr() : "");
    given.AppendCString("\"");
    fScopedLock lock(m_lock);
    // Counts each pairing of movie and name, under keys such as Hud "Guard 1".
    ++m_given.FindOrAdd(given);
}

fArray<fStringA> UIEntityNameComponentManager::NamesGivenToMovies()
{
    fArray<fStringA> out;
    fScopedLock lock(m_lock);
    for (auto& entry : m_given)
        out.PushBack(entry.Key());
    return out;
}

fArray<fStringW> UIEntityNameComponentManager::SortedNames()
{
    fArray<fStringW> names;
    {
        fScopedLock lock(m_lock);
        // Names are copied under the lock and sorted after it is released, so a long sort does not
        // hold up other callers.
        for (auto& node : m_named)
            names.PushBack(node.value->name);
    }
    std::sort(names.begin(), names.end(), [](const fStringW& a, const fStringW& b) {
        const char16_t* p = a.CStr() ? a.CStr() : u"";
        const char16_t* q = b.CStr() ? b.CStr() : u"";
        // Compares UTF-16 code units, not language order: "Guard 10" comes before "Guard 2", and
        // capitals before small letters.
        return std::u16string_view(p) < std::u16string_view(q);
    });
    return names;
}

uint32_t UIEntityNameComponentManager::OrphanCount()
{
    fScopedLock lock(m_lock);
    return uint32_t(m_orphans.Size());
}

// Orphans count as found, so true can come with an empty name if the entity was only subscribed
// to. When nothing is found, out is left as it was.
bool UIEntityNameComponentManager::FindName(EntityID entity, fStringW& out)
{
    fScopedLock lock(m_lock);
    Record** found = m_named.Find(entity);
    if (!found)
        found = m_orphans.Find(entity);
    if (found)
        out = (*found)->name;
    return found != nullptr;
}
}  // namespace Kestro::UserInterface
