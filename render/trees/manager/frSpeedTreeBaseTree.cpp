// Base tree records. A tree's kit tree is released through the graphics face that made its
// graphics, and only under the manager's lock.
#include "render/trees/manager/frSpeedTreeBaseTree.h"

#include "render/trees/kit/KitTree.h"
#include "render/trees/manager/frSpeedTreeGraphics.h"

#include <cstdint>

// Ties a kit tree to the texture data its names resolved to, so that SharesTexturesIn can tell
// whether another context may use the same tree.
frSpeedTreeBaseTree::frSpeedTreeBaseTree(int32_t treeId, const void* treeSource, const SymbolHandle& treeName)
    : source(treeSource), id(treeId), name(treeName)
{
}

frSpeedTreeBaseTree::~frSpeedTreeBaseTree() { delete kitTree; }

void frSpeedTreeBaseTree::Release(frSpeedTreeGraphics* graphics)
{
    m_textures.clear();
    if (kitTree)
    {
        // The graphics go first, while the kit tree still exists; the null pointer afterwards
        // leaves the destructor nothing to delete.
        if (graphics)
            graphics->ReleaseGfx(kitTree);
        delete kitTree;
        kitTree = nullptr;
    }
    context = nullptr;
    id = -1;
}

bool frSpeedTreeBaseTree::SharesTexturesIn(ResourceProvider* ctx, frSpeedTreeTextureResolver* resolver) const
{
    if (m_textures.empty())
        return true;
    if (!resolver)
        return false;
    for (const auto& [textureName, data] : m_textures)
    {
        const void* resolved = resolver->Resolve(ctx, textureName.c_str());
        // Clears two tag bits before comparing, so 0x1003 matches a recorded 0x1000. A name that
        // resolves to null does not match.
        const uintptr_t bits = reinterpret_cast<uintptr_t>(resolved) & ~uintptr_t(3);
        if (!resolved || bits != reinterpret_cast<uintptr_t>(data))
            return false;
    }
    return true;
}
