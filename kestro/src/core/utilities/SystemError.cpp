// System-error registry and report. The report never returns: it flushes standard output and
// leaves with _exit, since other threads may still be running.
#include "kestro/src/core/utilities/SystemError.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/core/window/fWindowSystem.h"
#include "kestro/src/platform/DebugOutput.h"
#include "kestro/src/platform/PlatformWindow.h"
#include "kestro/src/platform/WindowConstants.h"

#include <unicode/ustring.h>

#include <cstdio>
#include <new>
#include <unistd.h>

namespace
{
struct RegistryEntry
{
    uint16_t key = 0;
    uint32_t options = 0;
    const char* name = nullptr;
};

struct Registry
{
    fHashMap<uint32_t, RegistryEntry> codes;
    const fLocalisedTextTable* texts = nullptr;
    SymbolTable* keys = nullptr;
};

Registry* g_registry = nullptr;

constexpr const char* kDefaultKey = "SysError_Default";
constexpr const char* kTitleKey = "SystemError_TitleError";
constexpr const char* kFallbackText = "An unknown error occurred";
constexpr const char* kFallbackTitle = "Error Encountered";

const char* const kCodeKeys[] = {"SysErrCode_Unknown", "SysErrCode_NoCapableDevice", "SysErrCode_NoDisplay",
                                 "SysErrCode_NoWindow"};

bool LookUp(const char* key, fStringW& out)
{
    if (!g_registry || !g_registry->texts || !g_registry->keys)
        return false;
    SymbolTable* keys = g_registry->keys;
    const uint16_t handle = keys->Find(key, keys->Hash(key));
    if (handle == 0)
        return false;
    const fStringW* text = g_registry->texts->Find(handle);
    if (!text || text->IsEmpty())
        return false;
    out = *text;
    return true;
}

// UTF-16 to UTF-8 into a fixed buffer; the texts are short.
void ToUtf8(const fStringW& s, char* out, int32_t capacity)
{
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    u_strToUTF8(out, capacity - 1, &n, reinterpret_cast<const UChar*>(s.CStr()), int32_t(s.Length()), &err);
    out[U_FAILURE(err) ? 0 : (n < capacity ? n : capacity - 1)] = 0;
}
}  // namespace

namespace SystemError
{
void Init(const fLocalisedTextTable* texts, SymbolTable* keys)
{
    if (!g_registry)
    {
        void* mem = MemAllocAligned(16, sizeof(Registry));
        if (!mem)
            return;
        g_registry = new (mem) Registry;
    }
    g_registry->texts = texts;
    g_registry->keys = keys;
    for (uint32_t code = 0; code < 4; ++code)
    {
        RegistryEntry entry;
        entry.name = kCodeKeys[code];
        if (keys)
            entry.key = keys->Intern(entry.name, keys->Hash(entry.name), false);
        g_registry->codes.Insert(code, entry);
    }
}

void Shutdown()
{
    if (!g_registry)
        return;
    for (auto* n = g_registry->codes.Begin(); n; n = g_registry->codes.Next(n))
        if (g_registry->keys && n->value.key)
            g_registry->keys->Release(&n->value.key);
    g_registry->~Registry();
    MemFree(g_registry);
    g_registry = nullptr;
}

const char* KeyOfCode(uint32_t code)
{
    const RegistryEntry* entry = g_registry ? g_registry->codes.Find(code) : nullptr;
    return entry ? entry->name : kDefaultKey;
}

void ResolveMessage(const char* key, fStringW& title, fStringW& text)
{
    if (!LookUp(key, text))
        text = fStringW::FromCString(kFallbackText);
    if (!LookUp(kTitleKey, title))
        title = fStringW::FromCString(kFallbackTitle);
}

void Report(uint32_t code)
{
    ShowMessage(KeyOfCode(code));
}

void ShowMessage(const char* key)
{
    fStringW title, text;
    ResolveMessage(key, title, text);
    char title8[512], text8[2048];
    ToUtf8(title, title8, sizeof(title8));
    ToUtf8(text, text8, sizeof(text8));
    if (CommandLine::IsInteractive() && fWindowSystem::MonitorCount() > 0)
    {
        PlatformWindow::Get()->ShowMessageBox(title8, text8, fWin::kMbIconWarning);
    }
    else
    {
        fPlatformDebugOutputLine(title8);
        fPlatformDebugOutputLine(text8);
        printf("%s\n%s\n", title8, text8);
    }
    fflush(stdout);
    fflush(stderr);
    _exit(1);
}
}  // namespace SystemError
