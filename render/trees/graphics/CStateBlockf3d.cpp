// Tree state blocks and their cache.
#include "render/trees/graphics/CStateBlockf3d.h"

#include "render/device/f3dCachedState.h"
#include "render/device/f3dContext.h"
#include "render/device/f3dDevice.h"
#include "render/trees/graphics/TreeGraphicsDevice.h"
#include "render/trees/kit/KitRenderState.h"
#include "render/trees/kit/KitResourceAccounting.h"

#include <cstdio>
#include <map>
#include <memory>

namespace
{
// Turns the settings and render state record of a pass into device depth-stencil, rasteriser and
// blend states, and shares them between blocks with equal keys. InitStateBlock looks the key up
// and, on a miss, has CreateDeviceStates build the states before a copy goes into the cache. Bind
// sets a block's states on the context, where two process-wide override flags can swap in the
// extra states of a main-pass block. Each successful InitStateBlock takes one use, which
// ReleaseStateBlock gives back.
constexpr uint32_t kTreeDepthGreater = 1;
constexpr uint32_t kTreeDepthEqual = 2;
constexpr uint32_t kTreeCompareAlways = 7;
constexpr uint32_t kTreeBlendZero = 0, kTreeBlendOne = 1, kTreeBlendSrcAlpha = 4, kTreeBlendInvSrcAlpha = 5;
constexpr uint32_t kTreeBlendAdd = 0, kTreeBlendMax = 4;

struct TreeStateBlockEntry
{
    CStateBlockf3d states;
    uint32_t uses;
};
std::unique_ptr<std::map<std::string, TreeStateBlockEntry>> g_treeStateBlocks;
bool g_treeAlphaWriteOverride = false;
bool g_treeMaximumBlendOverride = false;

// A state the device made, its platform state included.
template <class T>
bool TreeStateMade(const f3dRef<T>& state)
{
    return state && state->Platform();
}

// Platform takes an argument here, so the rasteriser needs its own overload; as a non-template it
// is chosen over the template above.
bool TreeStateMade(const f3dRef<f3dRasterizerState>& state) { return state && state->Platform(false); }

// Copies the states only. The settings and key stay those of the receiving block, which
// InitStateBlock has already filled in.
void CopyTreeStates(CStateBlockf3d& to, const CStateBlockf3d& from)
{
    to.depthStencil = from.depthStencil;
    to.depthStencilWrite = from.depthStencilWrite;
    to.rasterizer = from.rasterizer;
    to.blend = from.blend;
    to.alphaWriteBlend = from.alphaWriteBlend;
    to.maximumBlend = from.maximumBlend;
}
} // namespace

// Read at each Bind, so a change shows from the next Bind on and leaves states already bound as
// they are. Alpha write wins when both are set.
void CStateBlockf3d::SetOverrides(bool alphaWrite, bool maximumBlend)
{
    g_treeAlphaWriteOverride = alphaWrite;
    g_treeMaximumBlendOverride = maximumBlend;
}

uint32_t CStateBlockf3d::CacheEntryCount() { return g_treeStateBlocks ? uint32_t(g_treeStateBlocks->size()) : 0; }

uint32_t CStateBlockf3d::CacheUses(const char* k)
{
    if (!g_treeStateBlocks)
        return 0;
    auto it = g_treeStateBlocks->find(k);
    return it == g_treeStateBlocks->end() ? 0 : it->second.uses;
}

bool CStateBlockf3d::CreateDeviceStates(const TreePassSettings& s, const TreeKit::RenderStateRecord& r)
{
    f3dDevice* device = TreeGraphicsDevice::Device();
    if (!device)
        return false;
    const bool main = r.pass == TreeKit::kPassMain;
    f3dDepthStencilDesc ds = {};
    ds.depthEnable = s.depthMode != 2;
    // The main pass tests equal against the depths a pre-pass wrote; without a pre-pass nothing
    // wrote them, and the main pass writes its own, nearest first.
    const bool equal = main && s.depthPrePass;
    // Main after a pre-pass: no write, equal. Main without one, and the depth and shadow passes
    // whatever depthPrePass says: write, greater.
    ds.depthWrite = equal ? 0 : 1;
    ds.depthFunc = equal ? kTreeDepthEqual : kTreeDepthGreater;
    ds.stencilEnable = 0;
    ds.stencilReadMask = ds.stencilWriteMask = 0xFF;
    ds.front = ds.back = {0, 0, 0, kTreeCompareAlways};
    depthStencil = f3dRef<f3dDepthStencilState>::Adopt(device->GetDepthStencilState(ds));
    if (main)
    {
        f3dDepthStencilDesc write = ds;
        write.depthWrite = 1;
        write.depthFunc = kTreeDepthGreater;
        depthStencilWrite = f3dRef<f3dDepthStencilState>::Adopt(device->GetDepthStencilState(write));
    }

    f3dRasterizerDesc rs = {};
    rs.fillMode = 2;
    // Values 1 and 2 trade places between the record and the device description; anything else
    // becomes 0.
    rs.cullMode = r.faceCulling == 1 ? 2 : r.faceCulling == 2 ? 1 : 0;
    rs.depthClip = 1;
    rs.multisample = s.multisampling;
    // Tests the mapped value: faceCulling 0 gives a bias of 60, 1 or 2 gives 6. Other passes keep
    // the 0 of the cleared description.
    if (r.pass == TreeKit::kPassShadow)
        rs.slopeScaledDepthBias = rs.cullMode == 0 ? 60.0f : 6.0f;
    rasterizer = f3dRef<f3dRasterizerState>::Adopt(device->GetRasterizerState(rs));

    f3dBlendDesc bd = {};
    bd.unusedWord = 4;
    // Goes to the pass that lays down the depths: the depth pass, or the main pass when there is
    // no pre-pass. After a pre-pass the main pass's equal test already follows the depths left
    // there, and the shadow pass gets 0.
    bd.alphaToCoverage = (r.pass == TreeKit::kPassDepth || (main && !s.depthPrePass)) ? s.alphaToCoverage : 0;
    bd.srcBlend = r.blending ? kTreeBlendSrcAlpha : kTreeBlendOne;
    bd.destBlend = r.blending ? kTreeBlendInvSrcAlpha : kTreeBlendZero;
    bd.blendOp = kTreeBlendAdd;
    bd.srcBlendAlpha = kTreeBlendOne, bd.destBlendAlpha = kTreeBlendZero, bd.blendOpAlpha = kTreeBlendAdd;
    for (uint32_t t = 0; t < 8; ++t)
    {
        bd.blendEnable[t] = t < 4 ? (r.blending != 0) : 0;
        // Targets 0 to 3 take all channels in the main pass and only alpha (0x8) in the others;
        // targets 4 to 7 have a full mask and no blending in every pass.
        bd.writeMask[t] = t < 4 ? (main ? 0xF : 0x8) : 0xF;
    }
    blend = f3dRef<f3dBlendState>::Adopt(device->GetBlendState(bd));
    if (main)
    {
        f3dBlendDesc alpha = bd;
        for (uint32_t t = 0; t < 4; ++t)
            alpha.writeMask[t] = 0x8;
        alphaWriteBlend = f3dRef<f3dBlendState>::Adopt(device->GetBlendState(alpha));
        // Keeps the larger of the drawn and the stored value: 0.3 drawn over 0.7 leaves 0.7.
        // Unlike the normal state it blends on all eight targets, whatever the record says.
        f3dBlendDesc maximum = bd;
        maximum.srcBlend = maximum.destBlend = maximum.srcBlendAlpha = maximum.destBlendAlpha = kTreeBlendOne;
        maximum.blendOp = maximum.blendOpAlpha = kTreeBlendMax;
        for (uint32_t t = 0; t < 8; ++t)
            maximum.blendEnable[t] = 1, maximum.writeMask[t] = 0xF;
        maximumBlend = f3dRef<f3dBlendState>::Adopt(device->GetBlendState(maximum));
    }
    // The three extra states count only for the main pass. Other passes never make them, so
    // requiring them there would fail every depth and shadow block.
    const bool base = TreeStateMade(depthStencil) && TreeStateMade(rasterizer) && TreeStateMade(blend);
    return main ? base && TreeStateMade(depthStencilWrite) && TreeStateMade(alphaWriteBlend) && TreeStateMade(maximumBlend)
                : base;
}

bool CStateBlockf3d::Bind() const
{
    f3dContext* context = TreeGraphicsDevice::Context();
    if (!depthStencil || !rasterizer || !blend || !context)
        return false;
    f3dDevice* device = context->Device();
    f3dDepthStencilState* ds = depthStencil.Get();
    f3dBlendState* bs = blend.Get();
    // A depth or shadow block has no extra states, so these pointers can become null; the calls
    // below then bind the device defaults instead.
    if (g_treeAlphaWriteOverride)
        ds = depthStencilWrite.Get(), bs = alphaWriteBlend.Get();
    else if (g_treeMaximumBlendOverride)
        bs = maximumBlend.Get();
    context->SetDepthStencilState(ds ? ds : device->DefaultDepthStencilState());
    context->SetRasterizerState(rasterizer.Get());
    context->SetBlendState(bs ? bs : device->DefaultBlendState());
    static const float kOnes[4] = {1, 1, 1, 1};
    context->SetBlendFactor(kOnes);
    return true;
}

void CStateBlockf3d::ReleaseDeviceStates()
{
    depthStencil.Release();
    depthStencilWrite.Release();
    rasterizer.Release();
    blend.Release();
    alphaWriteBlend.Release();
    maximumBlend.Release();
}

// The block must not already hold a use: its key is overwritten here without giving the old one
// back.
bool InitStateBlock(CStateBlockf3d& block, const TreePassSettings& s, const TreeKit::RenderStateRecord& r)
{
    block.settings = s;
    if (!g_treeStateBlocks)
        g_treeStateBlocks = std::make_unique<std::map<std::string, TreeStateBlockEntry>>();
    char key[128];
    // Depth mode 0, multisampling 1, no alpha-to-coverage, pre-pass 1, culling 2, pass 1, key-only
    // 0 and blending 0 give "01012100". Eight ints take at most 88 characters, so the buffer
    // cannot cut the key. Any new input that CreateDeviceStates reads must be added, or blocks
    // would share states built from other values; shadows is absent because it is not read there.
    std::snprintf(key, sizeof key, "%d%d%d%d%d%d%d%d", int(s.depthMode), int(s.multisampling), int(s.alphaToCoverage),
                  int(s.depthPrePass), int(r.faceCulling), int(r.pass), int(r.keyOnly), int(r.blending));
    block.key = key;
    auto hit = g_treeStateBlocks->find(block.key);
    if (hit != g_treeStateBlocks->end())
    {
        ++hit->second.uses;
        CopyTreeStates(block, hit->second.states);
        return true;
    }
    if (!block.CreateDeviceStates(s, r))
    {
        if (g_treeStateBlocks->empty())
            g_treeStateBlocks.reset();
        return false;
    }
    TreeStateBlockEntry& e = g_treeStateBlocks->emplace(block.key, TreeStateBlockEntry{}).first->second;
    // Stored only after creation succeeded, so a hit never hands out a half-made set.
    CopyTreeStates(e.states, block);
    e.uses = 1;
    TreeKit::ResourceAccounting::Global().ResourceAllocated(TreeKit::kResourceStateBlock, block.key.c_str(), 48);
    return true;
}

void ReleaseStateBlock(CStateBlockf3d& block)
{
    if (g_treeStateBlocks)
    {
        auto it = g_treeStateBlocks->find(block.key);
        // Other blocks with this key keep the entry alive; only the last use removes it.
        if (it != g_treeStateBlocks->end() && --it->second.uses == 0)
        {
            TreeKit::ResourceAccounting::Global().ResourceReleased(block.key.c_str());
            it->second.states.ReleaseDeviceStates();
            g_treeStateBlocks->erase(it);
        }
        if (g_treeStateBlocks->empty())
            g_treeStateBlocks.reset();
    }
    // The block's own references go whether or not it was in the cache.
    block.ReleaseDeviceStates();
    // Makes a second release harmless to the cache: real keys have at least eight characters, so
    // an empty one matches no entry.
    block.key.clear();
}
