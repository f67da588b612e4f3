// The system text table and the rows the game loads into the global one at start.
#include "kestro/src/core/content/LocalisedStringTable.h"

#include "kestro/src/core/content/SystemStringResources.h"

#include <new>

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
        m_strings[rows[i].name] = value;
    }
}

fStringW LocalisedStringTable::Find(const SymbolHandle& symbol) const
{
    const fStringW* value = m_strings.Find(symbol);
    return value ? *value : fStringW();
}

LocalisedStringTable* LocalisedStringTable::LoadSystemTexts()
{
    if (!s_global)
        s_global = new (std::nothrow) LocalisedStringTable();
    if (!s_global)
        return nullptr;
    const LocalisedStringRow rows[kSystemRowCount] = {
        {SymbolHandle("SysErrCode_Unknown"), 102},
        {SymbolHandle("SysErrCode_NoCapableDevice"), 103},
        {SymbolHandle("SysErrCode_NoDisplay"), 105},
        {SymbolHandle("SysErrCode_NoWindow"), 104},
        {SymbolHandle("SystemError_TitleError"), 106},
    };
    s_global->Load(rows, kSystemRowCount);
    return s_global;
}

void LocalisedStringTable::DestroyGlobal()
{
    delete s_global;
    s_global = nullptr;
}
