// Refusals of the content the program ships (its archives' data, height maps, world files of the
// content folder): the reader that refuses one logs its line naming the file and why, and counts
// it here; the application ends a run whose content was refused with a failure. Any thread.
#pragma once

#include <cstdint>

namespace ContentFaults
{
void Add();
uint32_t Count();
} // namespace ContentFaults
