// The localised system-text table.
#include "kestro/src/core/utilities/LocalisedStringTable.h"

#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/utilities/SystemStringResources.h"

#include <new>

// Copies string resources into a map keyed by symbol and keeps the loaded rows beside it. Lookups
// by symbol go straight to the map, while lookups by plain text go through the symbol table and
// the rows first. One shared instance is created on demand and lives until it is explicitly
// destroyed.
LocalisedStringTable* LocalisedStringTable::s_global = nullptr;

LocalisedStringTable::LocalisedStringTable() = default;

LocalisedStringTable::~LocalisedStringTable() = default;

void LocalisedStringTable::Load(const LocalisedStringRow* rows, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t length = 0;
        const char16_t* text = SystemStringResources::Load(rows[i].stringId, &length);
        fStringW value;
        if (text && length > 0)
            value = fStringW::FromWideBuffer(text, length);
        m_rows.PushBack(rows[i]);
        // A repeated name replaces the earlier text, although both rows stay in m_rows.
        m_strings[rows[i].name] = value;
    }
}

fStringW LocalisedStringTable::Find(const SymbolHandle& symbol) const
{
    const fStringW* value = m_strings.Find(symbol);
    return value ? *value : fStringW();
}

const fStringW* LocalisedStringTable::FindByName(const char* key) const
{
    SymbolTable* symbols = SymbolTable::Global();
    if (!symbols || !key)
        return nullptr;
    const uint16_t id = symbols->Find(key, symbols->Hash(key));
    if (id == 0)
        return nullptr;
    // The symbol table yields only an id, while the map needs a handle, so the matching row
    // supplies its own.
    for (const LocalisedStringRow& row : m_rows)
        if (row.name.Id() == id)
            return m_strings.Find(row.name);
    return nullptr;
}

LocalisedStringTable* LocalisedStringTable::CreateGlobal()
{
    // Later calls return the existing table; after a failed allocation the pointer stays null and
    // the next call tries again.
    if (!s_global)
        s_global = new (std::nothrow) LocalisedStringTable();
    return s_global;
}

void LocalisedStringTable::DestroyGlobal()
{
    delete s_global;
    // Clearing the pointer lets CreateGlobal build a new table and makes a second destroy
    // harmless.
    s_global = nullptr;
}
