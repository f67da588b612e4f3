// The render data the kit derives from its own tree files. Every level is one draw call with the
// tree's one material; the billboard is the file's upright rectangle with one image.
#include "render/trees/kit/KitRenderData.h"

#include "render/trees/kit/KitTree.h"

#include <cstring>

namespace TreeKit
{
// Turns a loaded kit tree into the records the renderer draws from: vertex layouts, render states
// per pass, a draw call per level and a billboard. BuildTreeRenderData fills everything once and
// ends with UpdateTreeRenderData, which copies the profile and calls UpdateTreeWindValues; both
// can be called again later as the tree changes. Draw calls point into the tree's own arrays, so
// the tree must outlive them unless the caller redirects them.
const VertexDecl& TreeVertexDecl()
{
    static const VertexDecl decl = [] {
        VertexDecl d;
        d.Set(0, 0, kDataFullFloat, 3);  // position
        d.Set(1, 0, kDataFullFloat, 3);  // normal
        d.Set(2, 0, kDataFullFloat, 2);  // texture coordinates
        d.Set(3, 0, kDataFullFloat, 1);  // wind weight
        d.Set(4, 0, kDataUint, 1);       // texture index
        d.vertexSize = sizeof(Vertex);
        return d;
    }();
    return decl;
}

// Six floats of 4 bytes make the 24 byte vertex: four in the first element, two in the second.
const VertexDecl& BillboardVertexDecl()
{
    static const VertexDecl decl = [] {
        VertexDecl d;
        d.Set(0, 0, kDataFullFloat, 4);
        d.Set(1, 0, kDataFullFloat, 2);
        d.vertexSize = 24;
        return d;
    }();
    return decl;
}

void UpdateTreeRenderData(const KitTree& tree, TreeRenderData& data)
{
    const LodProfile& p = tree.GetLodProfile();
    data.lod = {p.highDetail3D, p.lowDetail3D, p.billboardStart, p.billboardRange, p.present};
    UpdateTreeWindValues(tree, data);
    // Points into the same object, so a plain copy of the data would still refer to the source's
    // wind values. Calling this on the copy sets the pointer right.
    data.wind = &data.windValues;
}

void UpdateTreeWindValues(const KitTree& tree, TreeRenderData& data)
{
    WindShaderValues& w = data.windValues;
    std::memcpy(w.rows[0], tree.WindConstants(), sizeof w.rows[0]);
    const Wind& wind = tree.GetHeader().wind;
    w.rows[1][0] = wind.frequency, w.rows[1][1] = wind.amplitude;
    w.rows[1][2] = wind.gustFrequency, w.rows[1][3] = wind.gustAmplitude;
    std::memcpy(w.rows[2], tree.WindDirection(), 3 * sizeof(float));
    w.rows[2][3] = tree.WindStrength();
    // The layout is fixed by index: 0 strength, 1 time, 2 amplitude, 3 to 5 direction. Strength
    // and direction also stand in row 2, so both places must be written together.
    w.treeValues[0] = tree.WindStrength();
    w.treeValues[1] = tree.WindTime();
    w.treeValues[2] = wind.amplitude;
    std::memcpy(&w.treeValues[3], tree.WindDirection(), 3 * sizeof(float));
    w.options[0] = w.options[1] = tree.WindGusting();
}

bool BuildTreeRenderData(const KitTree& tree, const char* fileName, TreeRenderData& out)
{
    // Clears old contents first, so a tree that is not loaded leaves an empty result, not stale
    // draw calls.
    out = TreeRenderData();
    if (!tree.IsLoaded())
        return false;
    out.fileName = fileName ? fileName : "";
    out.grass = tree.IsGrass();
    out.renderStateCount = 1;
    for (int32_t pass = 0; pass < kPassCount; ++pass)
    {
        RenderStateRecord r;
        r.pass = pass;
        // Leaf cards are single quads seen from both sides: nothing is culled.
        r.faceCulling = 0;
        r.windSelector = 2;
        // Slots stop at 8; further textures of the tree are left out.
        for (uint32_t t = 0; t < tree.TextureCount() && t < 8; ++t)
            r.textures[t] = tree.TextureName(t);
        r.vertexDecl = TreeVertexDecl();
        out.states[pass].push_back(r);
        RenderStateRecord b;
        b.pass = pass;
        // Far away a tree is its crown: the billboard draws with the leaves' texture.
        if (tree.TextureCount() > 1)
            b.textures[0] = tree.TextureName(1);
        b.vertexDecl = BillboardVertexDecl();
        out.billboardStates[pass] = b;
    }
    out.hasDepthStates = out.hasShadowStates = true;
    for (uint32_t l = 0; l < tree.LevelCount(); ++l)
    {
        const Level& level = tree.GetLevel(l);
        DrawCall call;
        call.vertexCount = level.vertexCount;
        // firstVertex and firstIndex count elements, not bytes, as the pointers are typed.
        call.vertices = tree.Vertices() + level.firstVertex;
        call.indexCount = level.indexCount;
        call.indices = tree.Indices() + level.firstIndex;
        out.lods.push_back({call});
    }
    const Header& h = tree.GetHeader();
    BillboardData& b = out.billboard;
    b.width = h.billboardSize[0];
    b.top = h.billboardSize[1];
    b.bottom = 0.0f;
    // Four corners as x, y pairs, (0,0), (1,0), (1,1) and (0,1), split into triangles 0-1-2 and
    // 0-2-3 that share the diagonal from 0 to 2.
    b.cutoutPoints = {0, 0, 1, 0, 1, 1, 0, 1};
    b.cutoutIndices = {0, 1, 2, 0, 2, 3};
    b.images = {0, 0, 1, 1};
    b.rotated = {0};
    UpdateTreeRenderData(tree, out);
    return true;
}
} // namespace TreeKit
