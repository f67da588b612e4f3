// Default building group names and the group names served to the interface.
#include "Src/Game/Editors/SceneryNameManager.h"

#include "Src/Game/Placement/PlacementPartManager.h"

#include <cstdint>

namespace Game::Editors
{
// Keeps one record per requested id, listing the requesters that use it, from the first lookup
// until the last of them lets go. GetString goes through GetRecord, which parses the id text,
// refreshes the name from the part manager and lists the requester; Release and ReleaseAll undo
// that listing. Initialise has to run before a name can be read from a part. Default names come
// from a separate counter and touch no record.
const uint32_t SceneryNameManager::kServiceTypeId = fTakeWorldServiceTypeId();

SceneryNameManager::~SceneryNameManager()
{
    // The router was handed a pointer to this object, so the binding goes before the records it
    // serves.
    if (m_registered && m_router)
        m_router->UnregisterBinding(this);
    m_eventSymbol.Release();
    m_records.clear();
}

void SceneryNameManager::Initialise(PlacementLib::PlacementPartManager* parts, UIEventRouter* router, const char* worldName,
                                    TextLookup texts)
{
    m_parts = parts;
    m_texts = std::move(texts);
    const char* name = worldName ? worldName : "";
    // 19 is the length of the literal, dash included; a null world name leaves just that prefix.
    m_eventName = fStringA::Concat("SceneryNameManager-", 19, name, fStringA(name).Length());
    m_eventSymbol = SymbolHandle(m_eventName.CStr());
    if (router && !m_registered)
    {
        m_router = router;
        m_registered = router->RegisterBinding(m_eventSymbol, this);
    }
}

fStringW SceneryNameManager::NextDefaultName()
{
    fStringW name = m_texts ? m_texts(kPrefixKey) : fStringW();
    const char16_t space[] = {u' ', 0};
    name = fStringW::ConcatStrings(name, fStringW::FromWideCString(space));
    name.AppendUInt64(m_nextNumber++);
    return name;
}

uint32_t SceneryNameManager::ParseID(const char* idText)
{
    const char* p = idText ? idText : "";
    while (*p == ' ' || *p == '\t')
        ++p;
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        // value is at most 4294967295 before each step, so the 64-bit product cannot overflow;
        // "42x" gives 4, then 42, and stops at the x.
        value = value * 10 + uint64_t(*p - '0');
        // Ids are never handed out that high: saturate to "none" rather than wrap onto a group.
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return uint32_t(value);
}

UIStringBinding::Record& SceneryNameManager::FindOrCreate(uint32_t id) { return m_records[id]; }

UIStringBinding::Record* SceneryNameManager::GetRecord(const void* requester, const char* idText)
{
    const uint32_t id = ParseID(idText);
    PlacementLib::PlacementPartRef part =
        m_parts && m_parts->PlacementPartExists(int32_t(id)) ? m_parts->GetPart(int32_t(id)) : PlacementLib::PlacementPartRef();
    Record& record = FindOrCreate(id);
    // When no part exists the record keeps its last value.
    if (part)
    {
        PlacementLib::PlacementPartDataRef data = part->GetCurrentData();
        // A part that holds anything but a group has no name.
        record.value = data && data->IsA(PlacementLib::BuildingGroupPartData::kTypeId)
                           ? static_cast<PlacementLib::BuildingGroupPartData*>(data.Get())->name
                           : fStringW();
    }
    // A requester is listed once however often it asks, so a single Release is enough.
    bool present = false;
    for (uint64_t i = 0; i < record.listeners.Count() && !present; ++i)
        present = record.listeners[i] == requester;
    if (!present)
        record.listeners.PushBack(requester);
    // Map nodes do not move, so the pointer holds until the record is erased.
    return &record;
}

fStringW SceneryNameManager::GetString(const void* requester, const char* idText)
{
    return GetRecord(requester, idText)->value;
}

void SceneryNameManager::RemoveRequester(Record& record, const void* requester)
{
    for (uint64_t i = 0; i < record.listeners.Count(); ++i)
        if (record.listeners[i] == requester)
        {
            record.listeners.Erase(i);
            return;
        }
}

void SceneryNameManager::Release(const void* requester, const char* idText)
{
    const uint32_t id = ParseID(idText);
    // An unknown id gets a record without listeners here, which is erased again below.
    Record& record = FindOrCreate(id);
    RemoveRequester(record, requester);
    if (record.listeners.Count() == 0)
        m_records.erase(id);
}

void SceneryNameManager::ReleaseAll(const void* requester)
{
    for (auto it = m_records.begin(); it != m_records.end();)
    {
        RemoveRequester(it->second, requester);
        // Erasing invalidates the iterator, so the walk goes on from the one that erase returns.
        if (it->second.listeners.Count() == 0)
            it = m_records.erase(it);
        else
            ++it;
    }
}
} // namespace Game::Editors
