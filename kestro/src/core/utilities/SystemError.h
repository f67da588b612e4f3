// System errors: a registry from error code to localisation key, and the report that shows the
// localised text (a message box when interactive with a display, else standard output and the
// debugger output) and ends the program with exit code 1 when the code is fatal.
#pragma once

#include "kestro/src/core/strings/fStringW.h"

#include <cstdint>

class LocalisedStringTable;

enum SystemErrorCode : uint32_t
{
    SysErrCode_Unknown = 0,
    SysErrCode_NoCapableDevice = 1,
    SysErrCode_NoDisplay = 2,
    SysErrCode_NoWindow = 3,
};

namespace SystemError
{
// Registers the four codes with their keys, interned in the global symbol table; the texts are
// read from `texts` when a report is shown.
void Init(const LocalisedStringTable* texts);
// Clears and frees the code-to-key map, releasing the keys.
void Shutdown();
// Creates the global localised table when absent and loads the five system texts into it (the
// four codes' keys, then the title's) from the program's string resources.
void RegisterTexts();
// Shows the code's text; a registered (fatal) code then ends the program with exit code 1, any
// other code returns to the caller.
void Report(uint32_t code);
void ShowMessage(uint32_t code);
// Ends the program with exit code 1 after a failure whose own log line already said why: no
// message of a code follows it.
[[noreturn]] void EndAfterLoggedFailure();
// True for the codes Init registered, all of which are fatal.
bool IsFatal(uint32_t code);
// The title and text a report would show (the fallbacks for missing or empty texts).
void ResolveMessage(const char* key, fStringW& title, fStringW& text);
// The key a code is reported with ("SysError_Default" for unregistered codes).
const char* KeyOfCode(uint32_t code);
}  // namespace SystemError
