// A base tree: one tree model loaded into the kit, shared by every instance whose textures
// resolve to the same data; the manager's lock guards its creation, tables and release.
#pragma once

#include "kestro/src/core/symbols/SymbolHandle.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace TreeKit
{
class KitTree;
}
class ResourceProvider;

// The distances the tree's shaders fade between levels with, from the profile the kit holds.
struct frSpeedTreeLodConstants
{
    float start3D;
    float range3D;
    float fadeLow;
    float fadeHigh;
    float billboardFadeStart;
    float billboardFadeRange;
};

// Resolves a texture resource's name in a resource context to its data (tag bits cleared), or
// null. The texture loading of the tree graphics records what each name resolved to.
class frSpeedTreeTextureResolver
{
public:
    virtual ~frSpeedTreeTextureResolver() = default;
    virtual const void* Resolve(ResourceProvider* context, const char* textureName) = 0;
};

class frSpeedTreeBaseTree
{
public:
    frSpeedTreeBaseTree(int32_t id, const void* source, const SymbolHandle& name);
    // Releases the kit tree (through the graphics face given) and empties the bindings.
    void Release(class frSpeedTreeGraphics* graphics);
    ~frSpeedTreeBaseTree();
    frSpeedTreeBaseTree(const frSpeedTreeBaseTree&) = delete;
    frSpeedTreeBaseTree& operator=(const frSpeedTreeBaseTree&) = delete;

    // True when every recorded binding resolves in `context` to the data it was recorded with; a
    // tree without bindings matches any context, one with bindings none without a resolver.
    bool SharesTexturesIn(ResourceProvider* context, frSpeedTreeTextureResolver* resolver) const;
    void RecordTextureBinding(const char* name, const void* data) { m_textures[name] = data; }

    const void* source;
    TreeKit::KitTree* kitTree = nullptr;  // owned; null when the kit could not load the tree
    ResourceProvider* context = nullptr;  // kept only while the graphics are valid
    int32_t id;
    std::atomic<int32_t> instanceCount{0};
    SymbolHandle name;  // the by-name key (null for a tree without a name)
    frSpeedTreeLodConstants lodConstants{};

private:
    std::map<std::string, const void*> m_textures;
};
