// Ctrl-C and termination requests as a quit of the game: the handler only raises a flag, which the
// game thread turns into the application's quit sequence at its next frame, in every state the
// run is in (start-up, loading, running). A second signal ends the process the default way.
#pragma once

namespace QuitSignals
{
// Installs the SIGINT and SIGTERM handlers and unblocks both on the calling thread. main calls it
// first, before any thread exists (threads inherit the mask); installing again keeps the flag.
void Install();
// Restores the default handlers.
void Remove();
// True once a signal asked the program to quit.
bool Requested();
}  // namespace QuitSignals
