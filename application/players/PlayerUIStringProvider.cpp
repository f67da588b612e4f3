// Player texts served to the interface.
#include "application/players/PlayerUIStringProvider.h"

#include "application/players/PlayerManager.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Serves player display names to the user interface as text bindings: the provider registers
// itself with a router, and the registry at the end finds bindings by name. A listener's key is
// interned, and its record is found or else built from the player manager's answer. The text is
// computed once and kept while a listener holds the record; after the last release, a new request
// computes it again. The destructor still calls the router, so a router passed in must outlive the
// provider.
PlayerUIStringProvider::PlayerUIStringProvider(UIEventRouter* router, PlayerManager* players)
    : m_router(router), m_name(kName), m_players(players)
{
    if (m_router)
        m_router->RegisterBinding(m_name, this);
}

PlayerUIStringProvider::~PlayerUIStringProvider()
{
    if (m_router)
        m_router->UnregisterBinding(this);
    m_name.Release();
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
        delete it->Value();
    m_records.Clear();
}

// For "DisplayName_12" the pieces are "DisplayName" and "12", so the manager is asked for id 12.
// Another first piece, or no piece, gives an empty text; pieces after the second are ignored.
fStringW PlayerUIStringProvider::ComputeValue(const char* key) const
{
    // Pieces between '_' (empty pieces dropped): "DisplayName" and a player id.
    fArray<fStringA> pieces;
    const char* start = key;
    for (const char* p = key;; ++p)
    {
        if (*p == '_' || *p == '\0')
        {
            if (p > start)
                pieces.PushBack(fStringA::FromChars(start, uint64_t(p - start)));
            // The end of the key closes a piece just as '_' does, so this test comes after the
            // push; otherwise the last piece would be lost.
            if (*p == '\0')
                break;
            start = p + 1;
        }
    }
    if (pieces.Count() == 0 || strcmp(pieces[0].CStr(), "DisplayName") != 0)
        return fStringW();
    // Without an id piece no player is named: the name of the invalid player, "Player".
    const int32_t id = pieces.Count() > 1 ? int32_t(strtol(pieces[1].CStr(), nullptr, 10)) : Player::kInvalidId;
    return m_players ? m_players->GetDisplayName(id) : fStringW::FromUtf8("Player", 6);
}

// The returned pointer is good only until the record's last listener is released. Null means that
// the allocation failed.
UIStringBinding::Record* PlayerUIStringProvider::GetRecord(const void* listener, const char* key)
{
    SymbolHandle interned(key);
    if (Entry** found = m_records.Find(interned.Id()))
    {
        Record& record = (*found)->record;
        bool present = false;
        for (uint64_t i = 0; i < record.listeners.Count(); ++i)
            present = present || record.listeners[i] == listener;
        // A listener is entered once however often it asks, so a single release undoes all its
        // requests for the key.
        if (!present)
            record.listeners.PushBack(listener);
        return &record;
    }
    Entry* entry = new (std::nothrow) Entry();
    if (!entry)
        return nullptr;
    entry->key = interned;
    entry->record.value = ComputeValue(key);
    entry->record.listeners.PushBack(listener);
    m_records.Insert(interned.Id(), entry);
    return &entry->record;
}

fStringW PlayerUIStringProvider::GetString(const void* listener, const char* key)
{
    Record* record = GetRecord(listener, key);
    return record ? record->value : fStringW();
}

void PlayerUIStringProvider::RemoveListener(Record& record, const void* listener)
{
    for (uint64_t i = 0; i < record.listeners.Count(); ++i)
        if (record.listeners[i] == listener)
        {
            record.listeners.Erase(i);
            return;
        }
}

void PlayerUIStringProvider::Release(const void* listener, const char* key)
{
    SymbolHandle interned(key);
    Entry** found = m_records.Find(interned.Id());
    if (!found)
        return;
    Entry* entry = *found;
    RemoveListener(entry->record, listener);
    if (entry->record.listeners.Count() == 0)
    {
        m_records.Erase(interned.Id());
        delete entry;
    }
}

// Emptied records are only noted during the walk and erased afterwards, so the map does not change
// under its iterator.
void PlayerUIStringProvider::ReleaseAll(const void* listener)
{
    fArray<uint16_t> emptied;
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
    {
        Entry* entry = it->Value();
        RemoveListener(entry->record, listener);
        if (entry->record.listeners.Count() == 0)
            emptied.PushBack(it->Key());
    }
    for (uint64_t i = 0; i < emptied.Count(); ++i)
    {
        Entry** found = m_records.Find(emptied[i]);
        Entry* entry = *found;
        m_records.Erase(emptied[i]);
        delete entry;
    }
}

// Duplicate names are accepted; Find then returns the one registered first.
bool UIStringBindingRegistry::RegisterBinding(const SymbolHandle& name, UIStringBinding* binding)
{
    Entry entry;
    entry.name = name;
    entry.binding = binding;
    m_entries.PushBack(entry);
    return true;
}

void UIStringBindingRegistry::UnregisterBinding(UIStringBinding* binding)
{
    // Runs backwards so that an erase shifts only entries already checked; one binding may be
    // registered under several names.
    for (uint64_t i = m_entries.Count(); i-- > 0;)
        if (m_entries[i].binding == binding)
            m_entries.Erase(i);
}

UIStringBinding* UIStringBindingRegistry::Find(const char* name) const
{
    SymbolHandle wanted(name);
    for (uint64_t i = 0; i < m_entries.Count(); ++i)
        if (m_entries[i].name == wanted)
            return m_entries[i].binding;
    return nullptr;
}
