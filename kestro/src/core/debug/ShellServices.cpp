// The inert shell's one operation with an effect: it frees what it is handed.
#include "kestro/src/core/debug/ShellServices.h"

namespace Kestro::Shell
{
void InertShell::RegisterCommand(CommandHandle& out, CommandBase* command)
{
    out.Release();
    if (command)
    {
        command->AddRef();
        command->Release();
    }
}
} // namespace Kestro::Shell
