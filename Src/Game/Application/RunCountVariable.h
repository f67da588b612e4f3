// The counts the program's runs take from the environment (the option table is fixed):
// QLM_MOVIE_FRAMES, QLM_PARK_HOURS.
#pragma once

#include <cstdint>

// The variable as a whole decimal number from 1 to `limit`; 0 when unset, empty, malformed,
// negative or past the limit (a typing slip, not a run anyone waits for).
uint64_t ReadRunCountVariable(const char* name, uint64_t limit);
