// LocalisedStringTable: the few system texts (fatal error messages) taken from the program's own
// string resources, so that they exist before any content is loaded. Keys are symbols; a row
// whose resource is missing still has an entry, the empty string.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringW.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

struct LocalisedStringRow
{
    SymbolHandle name;
    uint32_t stringId;
};

class LocalisedStringTable
{
public:
    LocalisedStringTable();
    ~LocalisedStringTable();
    LocalisedStringTable(const LocalisedStringTable&) = delete;
    LocalisedStringTable& operator=(const LocalisedStringTable&) = delete;

    // Each row in order: its string resource (at most its length, up to a NUL) under its name.
    void Load(const LocalisedStringRow* rows, uint32_t count);
    // The text of the name `key` without interning it; null when the table has no such row.
    const fStringW* FindByName(const char* key) const;
    // A shared reference to the text, or the null string when the symbol has no row.
    fStringW Find(const SymbolHandle& symbol) const;
    bool Contains(const SymbolHandle& symbol) const { return m_strings.Contains(symbol); }
    const fArray<LocalisedStringRow>& Rows() const { return m_rows; }

    // The global table: created by the engine core start when absent, destroyed unconditionally
    // at its shutdown (before the symbol table, whose names it holds).
    static LocalisedStringTable* CreateGlobal();
    static LocalisedStringTable* Global() { return s_global; }
    static void DestroyGlobal();

private:
    fHashMap<SymbolHandle, fStringW> m_strings;
    fArray<LocalisedStringRow> m_rows;
    static LocalisedStringTable* s_global;
};
