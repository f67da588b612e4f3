// The compiled-in string table: the fatal error texts that must exist before any content loads.
#include "kestro/src/core/utilities/SystemStringResources.h"

#include "kestro/src/platform/PlatformLocale.h"

namespace
{
struct StringResource
{
    uint32_t id;
    uint16_t langId;
    const char16_t* text;
};

constexpr StringResource kStrings[] = {
    {102, SystemStringResources::kLangEnglishUK, u"An unknown error has occurred."},
    {102, SystemStringResources::kLangFrench, u"Une erreur est survenue."},
    {103, SystemStringResources::kLangEnglishUK,
     u"No suitable 3D graphics adapter is available.\n\nPlease check that you have a DirectX11 compatible graphics "
     u"card with suitable drivers installed."},
    {104, SystemStringResources::kLangEnglishUK,
     u"The operating system was unable to create a window for the game to run in.\n\nPlease check your display "
     u"drivers."},
    {105, SystemStringResources::kLangEnglishUK,
     u"No suitable display can be found.\n\nPlease check your display drivers."},
    {106, SystemStringResources::kLangEnglishUK, u"Quillmere - Encountered Error"},
};

uint32_t Length(const char16_t* text)
{
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}
}  // namespace

const char16_t* SystemStringResources::Load(uint32_t id, uint16_t langId, uint32_t* length)
{
    // The language's own table when the program has one (even one lacking this id), else the
    // English one: a French run finds only the texts the French table holds.
    uint16_t table = kLangEnglishUK;
    for (const StringResource& s : kStrings)
        if ((s.langId & 0x3FF) == (langId & 0x3FF))
            table = s.langId;
    for (const StringResource& s : kStrings)
    {
        if (s.id == id && s.langId == table)
        {
            *length = Length(s.text);
            return s.text;
        }
    }
    *length = 0;
    return nullptr;
}

const char16_t* SystemStringResources::Load(uint32_t id, uint32_t* length)
{
    return Load(id, PlatformLocale::GetUserDefaultLangId(), length);
}
