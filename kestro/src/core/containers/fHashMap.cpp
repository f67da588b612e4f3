// Bucket-count growth of the hash maps.
#include "kestro/src/core/containers/fHashMap.h"

// Tries each candidate above one and a half times the old count by trial division; growing from 17
// buckets starts at 26 and returns 29.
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
