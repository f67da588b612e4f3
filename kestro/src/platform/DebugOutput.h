// Debugger output: lines go to standard error, or to a capture hook that tests install, and to
// an optional copy.
// Output is serialised, so lines from different threads never interleave.
#pragma once

using PlatformDebugOutputHook = void (*)(void* user, const char* text);

// Writes the text followed by a line feed as one piece. A null text writes an empty line.
void fPlatformDebugOutputLine(const char* text);
// Installs a hook that receives each line (without its line feed) in place of standard error;
// null restores standard error. Returns the previous hook.
PlatformDebugOutputHook fPlatformSetDebugOutputHook(PlatformDebugOutputHook hook, void* user);
// Installs a copy that receives each line as well, wherever the line went (the program's log
// file); null removes it. Lines are copied one at a time; once this returns, the previous copy is
// no longer running. Returns the previous copy.
PlatformDebugOutputHook fPlatformSetDebugOutputCopy(PlatformDebugOutputHook copy, void* user);

// True when a tracer (debugger) is attached to the process.
bool fPlatformIsDebuggerPresent();
// Stops in an attached debugger; does nothing when none is attached.
void fPlatformDebugBreak();
