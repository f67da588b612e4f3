// Bucket-count growth of the hash maps.
#include "kestro/src/core/containers/fHashMap.h"

namespace
{
// The node pools are built by a static initialiser, before the memory system starts, so they join
// the static-pool list and hand their chunks back at engine shutdown; built later, on first use,
// they would keep chunks of a heap that shutdown takes down.
[[maybe_unused]] const bool s_nodePoolsBuiltEarly =
    (fHashDetail::NodePool<16>(), fHashDetail::NodePool<32>(), fHashDetail::NodePool<48>(),
     fHashDetail::NodePool<64>(), true);
}

uint64_t fHashDetail::NextBucketCount(uint64_t count)
{
    uint64_t floor = count + count / 2;
    if (floor < 16)
        floor = 16;
    for (uint64_t candidate = floor + 1;; ++candidate)
    {
        bool prime = true;
        for (uint64_t d = 2; d * d <= candidate; ++d)
            if (candidate % d == 0)
            {
                prime = false;
                break;
            }
        if (prime)
            return candidate;
    }
}
