// One shared record of the calls the shell makes into systems that stand behind fakes (graphics
// device, renderers, kits, audio, databases, ...), so that a test reads the start and stop order
// across all of them. Off unless a test switches it on; any thread may record.
#pragma once

#include <string>
#include <vector>

namespace ShellCallLog
{
void Enable(bool on);
bool IsEnabled();
void Record(const char* call);
void Recordf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A copy of the calls so far, oldest first.
std::vector<std::string> Calls();
void Clear();
}  // namespace ShellCallLog
