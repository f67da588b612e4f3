// Serialisation::StringTable: the narrow and wide strings of one world save, each stored once in
// order of first use; a string's index is its position, so indices never change once given.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/strings/fStringW.h"

#include <cstdint>

namespace Serialisation
{
// djb2 over the 16-bit units; whole texts compare.
struct WideStringHashTraits
{
    static uint32_t Hash(const fStringW& s)
    {
        uint32_t h = 5381;
        for (const char16_t* p = s.CStr(); *p; ++p)
            h = h * 33u + uint32_t(int32_t(int16_t(*p)));
        return h;
    }
    static bool Equal(const fStringW& a, const fStringW& b) { return a == b; }
};

class StringTable
{
public:
    uint32_t AddString(const fStringA& text);
    uint32_t AddWString(const fStringW& text);

    const fArray<fStringA>& NarrowStrings() const { return m_narrow; }
    const fArray<fStringW>& WideStrings() const { return m_wide; }
    bool IsWritten() const { return m_written; }
    void SetWritten(bool written) { m_written = written; }

private:
    fArray<fStringA> m_narrow;
    fHashMap<fStringA, uint32_t> m_narrowIndex;
    fArray<fStringW> m_wide;
    fHashMap<fStringW, uint32_t, WideStringHashTraits> m_wideIndex;
    bool m_written = false;
};

// The tables a reader resolves string indices against (either may be null).
struct LoadedStringTables
{
    fArray<fStringA>* narrow = nullptr;
    fArray<fStringW>* wide = nullptr;
};
} // namespace Serialisation
