// System-error registry and report. The report never returns: it flushes standard output and
// leaves with _exit, since other threads may still be running.
#include "kestro/src/core/utilities/SystemError.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/utilities/LocalisedStringTable.h"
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
// Maps numeric error codes to text keys and a fatal flag, then shows the resolved message.
// RegisterTexts fills the global string table, and Init builds the registry and points it at a
// table. ShowMessage goes from code to key to text, with built-in English wording when a step
// finds nothing, and ends the process if the code is registered as fatal.
constexpr uint32_t kFatal = 1;

struct RegistryEntry
{
    SymbolHandle key;
    uint32_t options = 0;
    const char* name = nullptr;
};

struct Registry
{
    fHashMap<uint32_t, RegistryEntry> codes;
    // Borrowed: Shutdown does not free it, so the table must outlive any lookup made through the
    // registry.
    const LocalisedStringTable* texts = nullptr;
};

Registry* g_registry = nullptr;

constexpr const char* kDefaultKey = "SysError_Default";
constexpr const char* kTitleKey = "SystemError_TitleError";
constexpr const char* kFallbackText = "An unknown error occurred";
constexpr const char* kFallbackTitle = "Error Encountered";

// Indexed by error code; Init and RegisterTexts both rely on this order.
const char* const kCodeKeys[] = {"SysErrCode_Unknown", "SysErrCode_NoCapableDevice", "SysErrCode_NoDisplay",
                                 "SysErrCode_NoWindow"};

bool LookUp(const char* key, fStringW& out)
{
    if (!g_registry || !g_registry->texts)
        return false;
    const fStringW* text = g_registry->texts->FindByName(key);
    // A row whose resource was missing holds an empty string, so empty counts as not found and the
    // caller's fallback applies.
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
    // One byte is held back for the terminator. A text that does not fit is reported as a failure,
    // which leaves the output empty rather than cut short.
    u_strToUTF8(out, capacity - 1, &n, reinterpret_cast<const UChar*>(s.CStr()), int32_t(s.Length()), &err);
    out[U_FAILURE(err) ? 0 : (n < capacity ? n : capacity - 1)] = 0;
}
}  // namespace

namespace SystemError
{
void Init(const LocalisedStringTable* texts)
{
    // A repeated call keeps the registry and only switches its table and enters the codes again.
    if (!g_registry)
    {
        void* mem = MemAllocAligned(16, sizeof(Registry));
        if (!mem)
            return;
        g_registry = new (mem) Registry;
    }
    g_registry->texts = texts;
    for (uint32_t code = 0; code < 4; ++code)
    {
        RegistryEntry entry;
        entry.options = kFatal;
        entry.name = kCodeKeys[code];
        entry.key = SymbolHandle(entry.name);
        g_registry->codes.Insert(code, entry);
    }
}

void Shutdown()
{
    if (!g_registry)
        return;
    // The registry was built by placement new in MemAllocAligned memory, so it needs an explicit
    // destructor call before MemFree.
    g_registry->~Registry();
    MemFree(g_registry);
    g_registry = nullptr;
}

void RegisterTexts()
{
    LocalisedStringTable* table = LocalisedStringTable::CreateGlobal();
    if (!table)
        return;
    // Resource ids do not follow the code order: code 2 takes 105 and code 3 takes 104.
    const LocalisedStringRow rows[] = {
        {SymbolHandle(kCodeKeys[0]), 102}, {SymbolHandle(kCodeKeys[1]), 103}, {SymbolHandle(kCodeKeys[2]), 105},
        {SymbolHandle(kCodeKeys[3]), 104}, {SymbolHandle(kTitleKey), 106},
    };
    table->Load(rows, sizeof(rows) / sizeof(rows[0]));
}

const char* KeyOfCode(uint32_t code)
{
    const RegistryEntry* entry = g_registry ? g_registry->codes.Find(code) : nullptr;
    // An unregistered code, or any code without a registry, gets the default key. RegisterTexts
    // adds no row for that key, so with its rows alone the message becomes the fallback text.
    return entry ? entry->name : kDefaultKey;
}

void ResolveMessage(const char* key, fStringW& title, fStringW& text)
{
    // Text and title fall back independently, so a found text can appear under the built-in title.
    if (!LookUp(key, text))
        text = fStringW::FromCString(kFallbackText);
    if (!LookUp(kTitleKey, title))
        title = fStringW::FromCString(kFallbackTitle);
}

bool IsFatal(uint32_t code)
{
    const RegistryEntry* entry = g_registry ? g_registry->codes.Find(code) : nullptr;
    // Without a registry entry a code is not fatal, so before Init or after Shutdown ShowMessage
    // returns to its caller.
    return entry && (entry->options & kFatal) != 0;
}

void Report(uint32_t code)
{
    ShowMessage(code);
}

void EndAfterLoggedFailure()
{
    // _exit does not flush stdio buffers, so pending output would be lost without these calls.
    fflush(stdout);
    fflush(stderr);
    _exit(1);
}

void ShowMessage(uint32_t code)
{
    fStringW title, text;
    ResolveMessage(KeyOfCode(code), title, text);
    char title8[512], text8[2048];
    ToUtf8(title, title8, sizeof(title8));
    ToUtf8(text, text8, sizeof(text8));
    // A message box needs both an interactive run and a monitor; otherwise the message goes to the
    // debug output and standard output.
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
    // Flushed before the fatal test, because _exit would discard the lines just printed.
    fflush(stdout);
    fflush(stderr);
    if (IsFatal(code))
        _exit(1);
}
}  // namespace SystemError
