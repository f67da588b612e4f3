// A base tree's graphics set-up: render states first, then geometry, then constants. Steps are
// ANDed; every failure is one message on the kit's queue.
#include "render/trees/graphics/CTreeRI_t.h"

#include "render/trees/graphics/TreeInstancing.h"
#include "render/trees/kit/KitMessages.h"
#include "render/trees/manager/frSpeedTreeBaseTree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Builds a base tree's render states, buffers and shader constants from its tree data, and
// releases them again. InitGfx fixes the order: geometry reads the vertex declarations and
// techniques of the render states, and the constants read the image table that the billboard step
// fills. The m_ready flag turns a repeated InitGfx into a reported no-op until ReleaseGfxResources
// clears it. UpdateLodConstants and UpdateWindConstants rewrite parts of the two constant blocks
// later without touching states or geometry.
const char* TreeFileName(const TreeKit::TreeRenderData& d) { return d.fileName.c_str(); }
} // namespace

CTreeRI_t::CTreeRI_t()
{
    // Sized before any write, because Write cuts off whatever lies outside the block.
    treeConstants.Init(kTreeConstantBytes, 3);
    const float image[4] = {0, 0, 0, 1};
    // Image slots are 16 bytes apart from 0x30, so slot 2 is at 0x50. Slots the tree has no image
    // for keep this default.
    for (uint32_t i = 0; i < kMaxBillboardImages; ++i)
        treeConstants.Write(0x30 + 16 * i, image, sizeof image);
    windConstants.Init(kWindConstantBytes, 6);
    // There is one billboard buffer from here on; InitBillboardGeometry and ReleaseGfxResources
    // index element 0 without a check.
    billboard.emplace_back("billboard shape");
}

CTreeRI_t::~CTreeRI_t() { ReleaseGfxResources(); }

bool CTreeRI_t::InitGfx(const TreeForestSettings& settings, const char* const* searchPaths, uint32_t pathCount,
                        float alphaScalar)
{
    TreeKit::Messages& messages = TreeKit::Messages::Global();
    if (m_ready)
    {
        messages.Report("CTreeRI::InitGfx called redundantly [%s]", TreeFileName(m_data));
        return true;
    }
    // A failed step leaves what was already built in place, with m_ready still false;
    // ReleaseGfxResources or the destructor lets it go.
    if (!InitRenderStates(settings, searchPaths, pathCount, alphaScalar))
    {
        messages.Report("CTreeRI_t::InitGfx, InitRenderStates failed [%s]\n", TreeFileName(m_data));
        return false;
    }
    if (!InitGeometry())
    {
        messages.Report("CTreeRI_t::InitGfx, InitGeometry failed [%s]", TreeFileName(m_data));
        return false;
    }
    // Has to run before InitConstantBuffer, which takes the image count and table from
    // billboardImages. A tree that builds no billboard is ready once its geometry is.
    m_ready = BuildsBillboard() ? InitBillboardGeometry() : true;
    if (!InitConstantBuffer())
        messages.Report("CTreeRI_t::InitGfx, constant buffer initialization failed [%s]\n", TreeFileName(m_data));
    return m_ready;
}

bool CTreeRI_t::InitRenderStates(const TreeForestSettings& settings, const char* const* searchPaths, uint32_t pathCount,
                                 float scale)
{
    const int32_t n = m_data.renderStateCount;
    if (n < 1)
        return false;
    bool ok = true;
    for (int32_t pass = 0; pass < TreeKit::kPassCount; ++pass)
    {
        // The array holds what it could be given: a count past the kit's limit or past the
        // records the tree has leaves it short, and only what it holds is set up.
        const size_t records = m_data.states[pass].size();
        // A count of 5 with 3 records holds 3; a count above kMaxRenderStates holds none. Either
        // way the step fails, but the remaining passes are still sized and set up.
        const size_t size = n > kMaxRenderStates ? 0 : std::min(size_t(n), records);
        renderStates[pass].assign(size, CTreeRenderStateRI());
        if (size < size_t(n))
        {
            TreeKit::Messages::Global().Report("CTreeRI_t::InitRenderStates, pass %d holds %u of %d render states [%s]",
                                               int(pass), unsigned(size), int(n), TreeFileName(m_data));
            ok = false;
        }
    }
    for (int32_t pass = 0; pass < TreeKit::kPassCount; ++pass)
    {
        // A skipped pass keeps its sized array, but its states are never set up; the release
        // therefore tests each state's initialised flag.
        if (pass == TreeKit::kPassDepth && !(settings.pass.depthPrePass && m_data.hasDepthStates))
            continue;
        if (pass == TreeKit::kPassShadow && !(settings.pass.shadows && m_data.hasShadowStates))
            continue;
        TreePassSettings passSettings = settings.pass;
        // CreateDeviceStates builds the same shadow states for either value, so clearing it gives
        // shadow blocks one cache key instead of two.
        if (pass == TreeKit::kPassShadow)
            passSettings.depthPrePass = 0;
        // Both arrays must stay the same size: ShaderNames is given only the size of the first.
        char vs[64], ps[64];
        for (size_t i = 0; i < renderStates[pass].size(); ++i)
        {
            const TreeKit::RenderStateRecord& r = m_data.states[pass][i];
            TreeKit::ShaderNames(r, false, settings.pass.shadows, vs, ps, sizeof vs);
            renderStates[pass][i].SetRenderStateRecord(r);
            // The call stands before "&& ok" so that it runs even after an earlier failure; the
            // other way round, the first failure would skip every later state.
            ok = renderStates[pass][i].InitGfx(passSettings, searchPaths, pathCount, settings.anisotropy, vs, ps,
                                               m_data.wind, scale) && ok;
        }
        if (BuildsBillboard())
        {
            const TreeKit::RenderStateRecord& r = m_data.billboardStates[pass];
            TreeKit::ShaderNames(r, true, settings.pass.shadows, vs, ps, sizeof vs);
            billboardStates[pass].SetRenderStateRecord(r);
            ok = billboardStates[pass].InitGfx(passSettings, searchPaths, pathCount, settings.anisotropy, vs, ps,
                                               m_data.wind, scale) && ok;
        }
    }
    return ok;
}

bool CTreeRI_t::InitGeometry()
{
    if (m_data.renderStateCount < 1)
        return false;
    const uint32_t lods = uint32_t(m_data.lods.size());
    // The longest LOD sets the row length of the flat geometry array: call j of LOD i is at i *
    // maxDrawCalls + j. LODs of 3 and 2 calls make 6 buffers, with call 1 of LOD 1 at index 4 and
    // index 5 left unused.
    maxDrawCalls = 0;
    for (const auto& lod : m_data.lods)
        maxDrawCalls = std::max(maxDrawCalls, uint32_t(lod.size()));
    // Multiplied in 64 bits so that a large product cannot wrap to zero. No LODs, or only empty
    // ones, fail here.
    if (uint64_t(maxDrawCalls) * lods == 0)
        return false;
    geometry.assign(size_t(lods) * maxDrawCalls, CGeometryBufferRI("3d tree"));
    TreeKit::Messages& messages = TreeKit::Messages::Global();
    bool ok = true;
    for (uint32_t i = 0; i < lods; ++i)
        for (uint32_t j = 0; j < m_data.lods[i].size(); ++j)
        {
            const TreeKit::DrawCall& call = m_data.lods[i][j];
            // An empty draw call leaves its buffer unbuilt and does not count as a failure.
            if (!call.vertexCount || !call.indexCount)
                continue;
            // Checked against the array rather than the tree's count, since InitRenderStates may
            // have left the array shorter.
            if (call.renderStateIndex < 0 || size_t(call.renderStateIndex) >= renderStates[0].size())
            {
                messages.Report("CTreeRI_t::InitGeometry, draw call %u of LOD %u names render state %d of %u [%s]", j, i,
                                int(call.renderStateIndex), unsigned(renderStates[0].size()), TreeFileName(m_data));
                ok = false;
                continue;
            }
            // The states of pass 0 supply the vertex declaration and technique for the geometry,
            // so they must be set up first.
            const CTreeRenderStateRI& r = renderStates[0][size_t(call.renderStateIndex)];
            CGeometryBufferRI& g = geometry[size_t(i) * maxDrawCalls + j];
            TreeKit::VertexDecl merged;
            if (!TreeKit::VertexDecl::MergeObjectAndInstanceVertexDecls(merged, r.record.vertexDecl,
                                                                        TreeInstanceVertexDecl()))
                messages.Report("SVertexDecl::MergeObjectAndInstanceVertexDecls() failed in CTreeRI_t::Init3dGeometry()");
            if (!g.SetVertexDecl(r.record.vertexDecl, &r.technique, &merged))
            {
                messages.Report("CTreeRI_t::InitGeometry internal error, SetVertexDecl() || SetIndexFormat() failed");
                ok = false;
            }
            g.SetIndexFormat(call.indices32);
            // Room first, then the data, then the finishing calls. Each call comes before "&&
            // step", so all of them run and one failure is enough to fail the draw call.
            bool step = g.Reserve(call.vertexCount, call.indexCount);
            step = g.AppendVertices(call.vertices, call.vertexCount) && step;
            step = g.AppendIndices(call.indices, call.indexCount) && step;
            step = g.FinishVertices() && step;
            step = g.FinishIndices() && step;
            ok = ok && step;
        }
    return ok;
}

bool CTreeRI_t::InitBillboardGeometry()
{
    const TreeKit::BillboardData& b = m_data.billboard;
    const CTreeRenderStateRI& r = billboardStates[0];
    CGeometryBufferRI& g = billboard[0];
    TreeKit::Messages& messages = TreeKit::Messages::Global();
    TreeKit::VertexDecl merged;
    if (!TreeKit::VertexDecl::MergeObjectAndInstanceVertexDecls(merged, r.record.vertexDecl, TreeInstanceVertexDecl()))
        messages.Report("SVertexDecl::MergeObjectAndInstanceVertexDecls() failed in CTreeRI_t::InitBillboardGeometry()");
    bool ok = g.SetVertexDecl(r.record.vertexDecl, &r.technique, &merged);
    if (ok)
    {
        g.SetIndexFormat(false);
        std::vector<float> vertices;
        const uint32_t n = b.CutoutCount();
        for (uint32_t i = 0; i < n; ++i)
        {
            const float s = b.cutoutPoints[2 * i], t = b.cutoutPoints[2 * i + 1];
            // Six floats a vertex: position, a fourth value of 1 for the upright card (0 for the
            // horizontal one below), then s and t. The card is centred on x and stands along z:
            // width 4 and s 0.25 give x = -1; bottom 1, top 9 and t 0.5 give z = 5.
            vertices.insert(vertices.end(), {b.width * (s - 0.5f), 0.0f, b.bottom + (b.top - b.bottom) * t, 1.0f, s, t});
        }
        std::vector<uint16_t> indices = b.cutoutIndices;
        if (b.horizontal)
        {
            for (uint32_t c = 0; c < 4; ++c)
                vertices.insert(vertices.end(), {b.horizontalPositions[c][0], b.horizontalPositions[c][1],
                                                 b.horizontalPositions[c][2], 0.0f, b.horizontalTexCoords[c][0],
                                                 b.horizontalTexCoords[c][1]});
            // The four horizontal corners follow the cutout points in the vertex list, so their
            // indices continue from the highest cutout index. With 8 points and a highest index of
            // 7, the corners are 8 to 11 and the triangles 8, 9, 10 and 8, 10, 11.
            const uint16_t u = indices.empty() ? uint16_t(0) : *std::max_element(indices.begin(), indices.end());
            indices.insert(indices.end(), {uint16_t(u + 1), uint16_t(u + 2), uint16_t(u + 3), uint16_t(u + 1),
                                           uint16_t(u + 3), uint16_t(u + 4)});
        }
        // The divisor is the six floats written per vertex above and must change with that layout.
        const uint32_t count = uint32_t(vertices.size() / 6);
        ok = g.Reserve(count, uint32_t(indices.size())) && ok;
        ok = g.AppendVertices(vertices.data(), count) && ok;
        ok = g.AppendIndices(indices.data(), uint32_t(indices.size())) && ok;
        ok = g.FinishVertices() && ok;
        ok = g.FinishIndices() && ok;
    }
    const uint32_t images = b.ImageCount();
    // Emptied even when the tree has no images, so a table from an earlier set-up cannot reach the
    // constants.
    billboardImages.clear();
    if (images)
    {
        billboardImages.assign(b.images.begin(), b.images.begin() + size_t(images) * 4);
        // A rotated image is marked by the sign of its first value: 0.25 becomes -0.25. The other
        // three values stay as they are.
        for (uint32_t i = 0; i < images; ++i)
            if (i < b.rotated.size() && b.rotated[i])
                billboardImages[size_t(i) * 4] = -billboardImages[size_t(i) * 4];
    }
    return ok;
}

bool CTreeRI_t::UpdateLodConstants(const frSpeedTreeLodConstants& lod)
{
    const float values[6] = {lod.start3D, lod.range3D, lod.fadeLow, lod.fadeHigh, lod.billboardFadeStart,
                             lod.billboardFadeRange};
    // Fills bytes 0 to 0x17, ending just where the wind values begin. Off the device thread,
    // Update only marks the upload pending and still returns true.
    treeConstants.Write(0, values, sizeof values);
    return treeConstants.Update();
}

bool CTreeRI_t::InitConstantBuffer()
{
    const TreeKit::LodDistances& d = m_data.lod;
    // The fade ends exactly at billboardStart: a start of 400 and a range of 100 give a fade range
    // of 65 that begins at 335.
    const float fadeRange = 0.65f * d.billboardRange;
    const frSpeedTreeLodConstants lod = {d.highDetail3D, d.lowDetail3D - d.highDetail3D, 0.15f, 0.85f,
                                         d.billboardStart - fadeRange, fadeRange};
    const float values[6] = {lod.start3D, lod.range3D, lod.fadeLow, lod.fadeHigh, lod.billboardFadeStart,
                             lod.billboardFadeRange};
    treeConstants.Write(0, values, sizeof values);
    // Six wind values are split in two groups of three, at 0x18 and 0x1B0. A tree without wind
    // writes zeros to both.
    const float* w = m_data.wind ? m_data.wind->treeValues : nullptr;
    const float none[6] = {};
    if (!w)
        w = none;
    treeConstants.Write(0x18, w, 3 * sizeof(float));
    treeConstants.Write(0x1B0, w + 3, 3 * sizeof(float));
    // Only the table this tree made is given to the shaders (a tree without billboard geometry
    // has none, whatever the kit reports).
    const uint32_t images = uint32_t(billboardImages.size() / 4);
    // The table runs from 0x30 up to the second wind group at 0x1B0, which is room for 24 entries
    // of 16 bytes. A higher limit would let images overwrite those wind values, which are written
    // first. Past the limit, neither count nor table is written.
    if (images > kMaxBillboardImages)
        TreeKit::Messages::Global().Report("CTreeRI_t::InitConstantBuffer(), too many billboards in SRT file: %d (limit is %d)",
                                           int(images), int(kMaxBillboardImages));
    else
    {
        const float count = float(images);
        treeConstants.Write(0x24, &count, 4);
        if (images)
        {
            // The full circle shared between the images: 8 images give about 0.785 radians, or 45
            // degrees. The test above keeps a count of zero out of the division.
            const float angle = 6.28318530717958647692f / count;
            treeConstants.Write(0x28, &angle, 4);
            treeConstants.Write(0x30, billboardImages.data(), images * 16);
        }
    }
    if (!treeConstants.Update())
        return false;
    return UpdateWindConstants();
}

bool CTreeRI_t::UpdateWindConstants()
{
    // Without wind the block keeps the zeros from Init, and the upload still runs so that the
    // shaders have a buffer to read.
    if (m_data.wind)
        windConstants.Write(0, m_data.wind->rows, sizeof m_data.wind->rows);
    return windConstants.Update();
}

void CTreeRI_t::ReleaseGfxResources()
{
    for (int32_t pass = 0; pass < TreeKit::kPassCount; ++pass)
    {
        for (CTreeRenderStateRI& r : renderStates[pass])
            if (r.initialised)
                r.ReleaseDeviceObjects();
        if (billboardStates[pass].initialised)
            billboardStates[pass].ReleaseDeviceObjects();
    }
    // Released buffers leave the arrays: a second release (the destructor's) withdraws nothing.
    for (CGeometryBufferRI& g : geometry)
        g.ReleaseDeviceObjects();
    geometry.clear();
    billboard[0].ReleaseDeviceObjects();
    // Replaced by a fresh buffer rather than removed, because element 0 must exist for the next
    // set-up or release.
    billboard[0] = CGeometryBufferRI("billboard shape");
    treeConstants.Release();
    windConstants.Release();
    // Lets InitGfx build everything again.
    m_ready = false;
}
