// The reference Lua 5.3 interpreter in this process (a peer to measure against, nothing more).
#pragma once

#include <string>

namespace ReferenceLua
{
// A fresh state with the standard libraries runs the text and is closed; false with the error
// message when loading or running fails.
bool Run(const char* text, std::string* error);

// A state with the standard libraries that stays open between runs.
struct State;
State* Open();
void Close(State* state);
// Runs the text in the open state; its one number result goes to *result.
bool RunNumber(State* state, const char* text, double* result, std::string* error);
} // namespace ReferenceLua
