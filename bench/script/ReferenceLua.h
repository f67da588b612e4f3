// The reference Lua 5.3 interpreter in this process (a peer to measure against, nothing more).
#pragma once

#include <string>

namespace ReferenceLua
{
// A fresh state with the standard libraries runs the text and is closed; false with the error
// message when loading or running fails.
bool Run(const char* text, std::string* error);
} // namespace ReferenceLua
