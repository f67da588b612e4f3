// Small rules of the systems' start: the random seed stamped from the monotonic clock, and the
// path of a translation file inside the user "Translations" folder.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

namespace ShellStart
{
// seconds x 1000 + nanoseconds / 1000000 taken to 32 bits as a signed value (the arithmetic is
// done in 64 bits, so a clock past 24.8 days wraps instead of overflowing).
int32_t MillisecondStamp(int64_t seconds, int64_t nanoseconds);
// The stamp becomes the seed when it is not negative; otherwise the seed stays.
void StampSeed(int32_t& seed, int64_t seconds, int64_t nanoseconds);
// Stamps the engine's global 32-bit random seed, the maths generator's xorshift state (1 at
// program start), as StampSeed does; a stamp of 0 also keeps it, as 0 is the xorshift's fixed
// point and would make every later draw 0.
void StampGlobalSeed(int64_t seconds, int64_t nanoseconds);
// Stamps the masked minimal-standard generator's shared state as StampSeed does.
void StampMaskedMinStdSeed(int64_t seconds, int64_t nanoseconds);

// folder + name normalised into out; false (out untouched) when the result would leave the
// folder, as a name climbing out with "..\" does.
bool CombineInsideFolder(const fStringA& folder, const fStringA& name, fStringA& out);
}  // namespace ShellStart
