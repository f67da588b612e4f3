// The random seed stamp and the translation folder rule.
#include "application/ShellStartHelpers.h"

#include "kestro/src/core/files/fPath.h"
#include "kestro/src/core/kestromath/fMathsRandom.h"
#include "kestro/src/core/time/MaskedMinStdRandom.h"

#include <strings.h>

namespace ShellStart
{
// Turns clock readings into seeds for two random generators, and joins a name to a folder while
// refusing results outside it. Both global stampers read the current state, let StampSeed replace
// or keep it, and store the outcome.
int32_t MillisecondStamp(int64_t seconds, int64_t nanoseconds)
{
    const uint64_t ms = uint64_t(seconds) * 1000u + uint64_t(nanoseconds / 1000000);
    return int32_t(uint32_t(ms));
}

void StampSeed(int32_t& seed, int64_t seconds, int64_t nanoseconds)
{
    const int32_t stamp = MillisecondStamp(seconds, nanoseconds);
    // For example, 2147483 s and 648000000 ns make 2147483648 ms, which wraps to -2147483648, so
    // the old seed stays.
    if (stamp >= 0)
        seed = stamp;
}

void StampGlobalSeed(int64_t seconds, int64_t nanoseconds)
{
    int32_t seed = int32_t(fMathsRandomSeed.load(std::memory_order_relaxed));
    StampSeed(seed, seconds, nanoseconds);
    if (seed != 0)
        fMathsRandomSeed.store(uint32_t(seed), std::memory_order_relaxed);
}

void StampMaskedMinStdSeed(int64_t seconds, int64_t nanoseconds)
{
    int32_t seed = int32_t(MaskedMinStdRandom::State());
    StampSeed(seed, seconds, nanoseconds);
    MaskedMinStdRandom::SetState(uint32_t(seed));
}

bool CombineInsideFolder(const fStringA& folder, const fStringA& name, fStringA& out)
{
    fStringA base;
    fPathNormaliseStrict(base, folder);
    fStringA combined;
    fPathCombine(combined, base, name, PathCombineNormalise);
    const uint64_t n = base.Length();
    // The combined path must be longer than the folder, so the folder itself is refused and index
    // n below lies inside the text.
    if (n == 0 || combined.Length() <= n || !combined.CStr() || strncasecmp(combined.CStr(), base.CStr(), n) != 0)
        return false;
    // The folder's own name must end where the combined path goes on.
    const char next = combined.CStr()[n];
    // A shared prefix is not enough: with base "C:\Data", the path "C:\Database\x" matches 7
    // characters, but its next one is 'b', so it is refused.
    const char last = base.CStr()[n - 1];
    if (last != '\\' && last != '/' && next != '\\' && next != '/')
        return false;
    out = combined;
    return true;
}
}  // namespace ShellStart
