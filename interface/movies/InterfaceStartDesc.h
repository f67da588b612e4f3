// The interface's start-up description: what the application shell fills before the movie
// system starts (the allocator, the content context, the loader's glyph, task manager and feature
// settings), completed by the movie system with its root context.
#pragma once

#include <cstdint>

class ResourceContext;
class InterfaceKitAllocator;
struct InterfaceKitAllocatorSettings;

namespace uikit
{
class State;
}

namespace movies
{
struct InterfaceStartDesc
{
    static constexpr const char* kFallbackTextureName = "UINullTexture";

    // Where movie files are resolved (the movie system's root context).
    ResourceContext* movieContext = nullptr;
    // Installed as state 1 when given.
    uikit::State* state1 = nullptr;
    uint32_t glyphTextureSize = 1024;
    uint32_t nominalGlyphSize = 96;
    uint32_t glyphPadPixels = 2;
    // The kit's task manager: task mask, worker threads, stack bytes and affinity of each.
    uint32_t taskMask = 0x30000;
    uint32_t taskThreads = 3;
    uint32_t taskStackBytes = 0x20000;
    uint32_t taskAffinity = 0;
    bool taskManagerEnabled = true;
    // Bit 1: the kit's script support.
    uint32_t featureFlags = 2;
    // Not 0: the glyph packing state is configured.
    uint32_t glyphPackingCount = 0;

    // The engine's content context, the allocator when the shell keeps one, and the settings of
    // one made here otherwise.
    ResourceContext* contentContext = nullptr;
    InterfaceKitAllocator* allocator = nullptr;
    const InterfaceKitAllocatorSettings* allocatorSettings = nullptr;

    // The render side: the screen, the graphics device and effect pool the HAL draws with, its
    // mask mode and the glyph cache's textures and slots.
    uint32_t screenWidth = 1280;
    uint32_t screenHeight = 720;
    float renderValueA = 0.0f;
    float renderValueB = 1.0f;
    void* device = nullptr;
    void* effectPool = nullptr;
    uint32_t maskMode = 3;
    uint32_t glyphTextureCount = 1;
    uint32_t glyphMaxSlotHeight = 48;
    uint32_t glyphSlotPadding = 2;
    float glyphSharpening = 2.0f;
    // The loaded "UINullTexture" (may be null): images without a loaded texture take its size.
    const void* fallbackTexture = nullptr;
};
}  // namespace movies
