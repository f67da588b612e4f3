// Memory pairs and load states of streaming. Amounts are {CPU bytes, GPU bytes}; a CPU amount of
// all ones means "not yet known".
#pragma once

#include <cstdint>

namespace Resource
{
struct StreamMemory
{
    uint64_t cpu = 0;
    uint64_t gpu = 0;

    StreamMemory& operator+=(const StreamMemory& o)
    {
        cpu += o.cpu;
        gpu += o.gpu;
        return *this;
    }
    bool IsZero() const { return cpu == 0 && gpu == 0; }
    // True when this amount is at least `need` in both components.
    bool Covers(const StreamMemory& need) const { return cpu >= need.cpu && gpu >= need.gpu; }
    bool operator==(const StreamMemory& o) const { return cpu == o.cpu && gpu == o.gpu; }
};

constexpr uint64_t kStreamMemoryUnknown = ~uint64_t(0);

// a - b per component, at least 0.
inline StreamMemory SaturatingSub(const StreamMemory& a, const StreamMemory& b)
{
    return StreamMemory{a.cpu > b.cpu ? a.cpu - b.cpu : 0, a.gpu > b.gpu ? a.gpu - b.gpu : 0};
}

enum StreamLoadState : int32_t
{
    kStreamUnloaded = 0,
    kStreamReqLoad = 1,
    kStreamLoading = 2,
    kStreamNtfyLoad = 3,
    kStreamLoaded = 4,
    kStreamNtfyUnload = 5,
    kStreamReqUnload = 6,
    kStreamUnloading = 7,
};

// Colours (ARGB) of the streaming reports.
namespace StreamColour
{
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr uint32_t kCyan = 0xFF00FFFFu;
constexpr uint32_t kDarkBlue = 0xFF00007Fu;
} // namespace StreamColour

// "Unloaded", "ReqLoad", ... as the reports show them; "Unknown" for other values.
const char* StreamLoadStateName(int32_t state);
} // namespace Resource
