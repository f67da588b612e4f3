// The "UIMovieDefinition" resource's record as loaded (texts and arrays fixed up to pointers):
// which movie file, its group, preloads and options, its depth, scale and tolerance, its name
// lists, layers, bridges, input kinds and UI-layer services. Read-only once loaded.
#pragma once

#include <cstdint>

namespace movies
{
struct UIMovieDefinitionRecord
{
    // Option bits.
    static constexpr uint32_t kCatchUp = 1;          // the kit may catch up 2 frames per advance
    static constexpr uint32_t kStartEarly = 2;       // starts before its file is wholly loaded
    static constexpr uint32_t kFlagA = 4;            // the instance's first flag (shown)
    static constexpr uint32_t kRenderToTexture = 8;  // the instance's second flag; its own target
    static constexpr uint32_t kNoEdgeAntiAliasing = 16;
    static constexpr uint32_t kGlobalInput = 32;  // reads the pads through a global context

    const char* name;            // the movie and the base name of its file
    const void* unused;
    const char* groupText;       // the interface system's creation value comes from it
    const char* resourcePrefix;  // may be null: else "<prefix>_<name>" is preloaded
    uint32_t options;
    int16_t depth;               // smaller is in front
    int16_t uiValue;             // the input priority of its pad controls
    float scaleNumerator, scaleDenominator;
    float tolerance;
    // Name lists: 1 dropped while hidden or paused, 2 only the latest queued survives, 3 the pad
    // controls the movie declares, 4 the UI layer's, 5 the preloads.
    uint8_t listCounts[5];
    uint8_t layerCount;
    uint8_t bridgeCount;
    uint8_t inputKindCount;
    uint8_t serviceCount;
    uint8_t padding[3];
    const char* const* lists[5];
    const uint32_t* layers;
    const int32_t* bridges;
    const int32_t* inputKinds;  // 0 mouse, 1 keys, 3 text entry (2 is kept, nothing reads it)
    const char* const* services;
};
static_assert(sizeof(UIMovieDefinitionRecord) == 136, "the record's layout is the resource's");

// The resource's type name and extension.
constexpr const char* kUIMovieDefinitionType = "UIMovieDefinition";
constexpr const char* kUIMovieDefinitionExtension = "uimoviedefinition";
}  // namespace movies
