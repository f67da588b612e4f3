// The draw lists: 50,000 items with 14-bit keys sorted by the radix sort over their own links
// against Boost.Intrusive's slist::sort of the same linked list (and, reported, spreadsort of a
// key array followed by relinking); and 20,000 items of 200 material passes drawn in sorted runs,
// which bind and apply only on a change, against binding and applying each item's effect, with
// the same draws on the recording back end.
#include "common/PairedRatio.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/core/material/fMaterial.h"
#include "render/core/material/fMaterialLibrary.h"
#include "render/core/material/fRenderDrawList.h"
#include "render/core/scene/fFrameStackAllocator.h"
#include "render/core/scene/fRenderPipeline.h"
#include "render/core/scene/fRenderer.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dxEffect.h"
#include "render/device/f3dxEffectPool.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "tools/effect_writer/EffectFileWriter.h"
#include "tools/effect_writer/ShaderChunkWriter.h"

#include <boost/intrusive/slist.hpp>
#include <boost/sort/spreadsort/spreadsort.hpp>

#include <atomic>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr uint32_t kSortItems = 50000;
// Keys run from 0 to 16383, so 50,000 items average about three to a key. Ties are common, and an
// order check therefore also tests that equal keys keep their collection order.
constexpr uint32_t kKeyBits = 14;

// A node carries two separate links: the base hook, which the intrusive list uses, and next, which
// the radix sort and the relinking use. Sorting through one leaves the other alone. With
// normal_link the hook is neither checked nor reset, so nodes can be linked again on each run.
struct BenchSortNode : boost::intrusive::slist_base_hook<boost::intrusive::link_mode<boost::intrusive::normal_link>>
{
    BenchSortNode* next = nullptr;
    uint64_t key = 0;
    // Index in collection order, unique per node. It breaks ties for spreadsort and is what the
    // digests read.
    uint32_t id = 0;
};
using BenchSList = boost::intrusive::slist<BenchSortNode, boost::intrusive::constant_time_size<false>,
                                           boost::intrusive::linear<true>, boost::intrusive::cache_last<true>>;

std::atomic<uint64_t> g_drawListSink{0};

// Folds the ids from head to tail, multiplying after each xor so that position counts: two
// equal-key nodes that swap places change the result, barring a collision. The arithmetic wraps
// modulo 2^64, and a null head returns the starting value. The list must end in null.
uint64_t OrderDigest(BenchSortNode* head)
{
    uint64_t h = 1469598103934665603ull;
    for (; head; head = head->next)
        h = (h ^ head->id) * 1099511628211ull;
    return h;
}

// The same fold for a list that is walked by iterators, since the intrusive list keeps its order
// in the hook and not in next. The starting value and multiplier must stay equal to those of
// OrderDigest, or equal orders would no longer compare equal.
template <typename It>
uint64_t OrderDigestOf(It first, It last)
{
    uint64_t h = 1469598103934665603ull;
    for (; first != last; ++first)
        h = (h ^ first->id) * 1099511628211ull;
    return h;
}
} // namespace

KESTRO_BENCH_GROUP(DrawListSort)
{
    // Every list and key array below points into this vector, so it must not grow or move once the
    // sorts begin.
    std::vector<BenchSortNode> nodes(kSortItems);
    std::mt19937_64 rng(14);
    // The mask is (1 << 14) - 1 = 16383, which keeps each key inside the width that Begin is
    // given. A wider key would break that agreement.
    for (uint32_t i = 0; i < kSortItems; ++i)
        nodes[i].key = rng() & ((1u << kKeyBits) - 1), nodes[i].id = i;
    // Each side links the nodes in their collection order and sorts that list.
    BenchSortNode* oursHead = nullptr;
    auto ours = [&] {
        return Bench::Time([&] {
            fRenderDrawList::SortState<BenchSortNode> s;
            s.Begin(kKeyBits);
            for (BenchSortNode& n : nodes)
                s.Append(&n);
            oursHead = fRenderDrawList::RadixSort(s);
            // Publishing the head's id through an atomic gives the sort a visible result, so the
            // work cannot be discarded as unused.
            g_drawListSink.fetch_add(oursHead ? oursHead->id : 0, std::memory_order_relaxed);
        });
    };
    uint64_t peerDigest = 0;
    auto slist = [&] {
        return Bench::Time([&] {
            BenchSList list;
            // This links the node itself and copies nothing. Because the list caches its last
            // node, each push_back takes constant time.
            for (BenchSortNode& n : nodes)
                list.push_back(n);
            // Only keys are compared. The list's sort is stable, so nodes with equal keys stay in
            // the order they were pushed, which is the order the digest comparison relies on.
            list.sort([](const BenchSortNode& a, const BenchSortNode& b) { return a.key < b.key; });
            // The order is reduced to a number here because the list is local and is emptied next;
            // only the digest outlives the run.
            peerDigest = OrderDigestOf(list.begin(), list.end());
            list.clear();
        });
    };
    // Pairs a copy of the key with its node, so sorting moves these small records and the nodes
    // stay where they are.
    struct KeyRef
    {
        uint64_t key;
        BenchSortNode* node;
    };
    std::vector<KeyRef> keys(kSortItems);
    BenchSortNode* spreadHead = nullptr;
    auto spread = [&] {
        return Bench::Time([&] {
            // Refilled on each run, because the sort permutes the array in place and would
            // otherwise start from sorted input.
            for (uint32_t i = 0; i < kSortItems; ++i)
                keys[i] = {nodes[i].key, &nodes[i]};
            // Stable by construction: equal keys keep their order through the node index.
            boost::sort::spreadsort::integer_sort(keys.begin(), keys.end(),
                                                  [](const KeyRef& k, unsigned offset) { return (k.key << 32 | k.node->id) >> offset; },
                                                  [](const KeyRef& a, const KeyRef& b) {
                                                      // Must order exactly as the shift function does,
                                                      // which uses key << 32 | id. Key 5 with id 7 comes
                                                      // before key 5 with id 9 and after key 4 with any
                                                      // id. A 14-bit key above a 32-bit id needs 46 bits,
                                                      // so nothing is lost in 64.
                                                      return a.key != b.key ? a.key < b.key : a.node->id < b.node->id;
                                                  });
            for (uint32_t i = 0; i + 1 < kSortItems; ++i)
                keys[i].node->next = keys[i + 1].node;
            // The loop stops at the last pair, so the tail still holds whatever link an earlier
            // run left. Without this null, a walk could run on or circle forever.
            keys.back().node->next = nullptr;
            spreadHead = keys.front().node;
        });
    };
    if (Bench::Pair("radix sort vs boost::intrusive slist::sort, 50000 items, 14-bit keys", 2.0, ours, slist))
        Bench::Check(OrderDigest(oursHead) == peerDigest, "the radix sort and slist::sort give one order");
    if (Bench::Pair("radix sort vs spreadsort of a key array plus relinking, 50000 items", 0, ours, spread))
    {
        const uint64_t spreadDigest = OrderDigest(spreadHead);
        // This rewrites the same next links that the spreadsort side uses, so the other digest has
        // to be taken before it. Afterwards oursHead again leads a list in radix order.
        ours();
        Bench::Check(OrderDigest(oursHead) == spreadDigest, "the radix sort and spreadsort give one order");
    }
}

namespace
{
constexpr uint32_t kDrawItems = 20000;
constexpr uint32_t kMaterialPasses = 200;

// One technique of two stand-in shaders reading a tint: applies on the recording back end.
std::vector<uint8_t> BenchEffectFile()
{
    using namespace EffectWriter;
    using namespace f3dxFormat;
    Effect e;
    e.name = "BenchSurface";
    e.sourcePath = "Shaders\\BenchSurface.fx";
    e.instanceSize = 16;
    // The first word of each key matches the key given to a shader chunk below. The variant's
    // shader numbers index this list: 0 is the vertex shader and 1 the pixel shader.
    e.shaderKeys = {{0x424E4356, 0, 0, 0, 0}, {0x424E4350, 0, 0, 0, 0}};
    e.parameters = {{"g_tint", Location(kBankInstance, 0), 1, 16, uint16_t(FlagsOf(kTypeVector, 1, 4) | kFlagUsed), {}}};
    Technique t;
    t.name = "Main";
    Variant v;
    v.vertex.shader = 0;
    // Copies the 16 bytes of g_tint from the start of the instance bank into the vertex constants.
    // The size has to agree with instanceSize, the parameter's size and constantBytes.
    v.vertex.constants = {FillOp(kFillCopy16, 16, Location(kBankInstance, 0)), FillOp(kFillEnd, 0, kNoLocation)};
    v.vertex.constantBytes = 16;
    v.pixel.shader = 1;
    t.variants = {v};
    e.techniques.push_back(t);
    auto shader = [](uint32_t key, uint16_t stage) {
        ShaderChunk c;
        c.key[0] = key;
        c.stage = stage;
        if (stage == 0)
            c.signature = {{"POSITION0", 1, 0, 3}};
        // Just the five-word SPIR-V header with no instructions, enough where shaders are recorded
        // and not run.
        c.spirv = {0x07230203u, 0x10000u, 0, 1, 0};
        return WriteShaderChunk(c);
    };
    return WriteEffectFile({shader(0x424E4356, 0), shader(0x424E4350, 1)}, e, false);
}

class BenchPassBinder final : public fRenderPassBinder
{
public:
    explicit BenchPassBinder(fRenderPass* pass) : fRenderPassBinder(pass) {}
    void Bind(fRenderContext*) override { ++binds; }
    uint64_t binds = 0;
};

class BenchDrawItem final : public fRenderDrawItem
{
public:
    BenchDrawItem(fMaterialRenderer* r, fMaterial* m) : fRenderDrawItem(r, m) {}
    void Draw(fRenderContext*) override { ++draws; }
    // One counter shared by all items, so each side must zero it before a run and read it before
    // the other side starts.
    static uint64_t draws;
};
uint64_t BenchDrawItem::draws = 0;
} // namespace

KESTRO_BENCH_GROUP(DrawListRuns)
{
    SymbolTable::CreateGlobal();
    GpuRecordingPlatform platform;
    auto* adapters = new f3dAdapterList(&platform);
    f3dDevice* device = f3dDevice::Create(adapters, 0);
    Bench::Check(device != nullptr, "a recording device");
    if (!device)
        return;
    auto* pool = new f3dxEffectPool(device);
    {
        std::vector<uint8_t> file = BenchEffectFile();
        fMemoryStream stream(file.data(), file.size());
        fArray<f3dxEffect*> loaded;
        pool->Load(stream, loaded, false);
        Bench::Check(loaded.Count() == 1, "the bench effect loads");
        fRenderSettings settings;
        settings.device = device, settings.effectPool = pool, settings.passCapacity = 6, settings.rendererCapacity = 11;
        settings.frameAllocatorSize = 32768;
        auto pipeline = std::make_unique<fRenderPipeline>(settings);
        const char* names[1] = {"Main"};
        auto pass = std::make_unique<fRenderPass>(pipeline->GetPassTable(), 0, 1, fRenderPass::kMain, names, 1);
        auto bucket = std::make_unique<fRenderPassBucket>(pass.get(), 0, 0, false);
        auto* library = new fMaterialLibrary(pipeline.get());
        ResourceReference none(fStringA("none:fgm"), nullptr);
        std::vector<fMaterial*> materials;
        std::vector<f3dxEffect*> effects;
        for (uint32_t i = 0; i < kMaterialPasses; ++i)
        {
            // Each material gets its own clone with its own tint, giving 200 distinct effects to
            // switch between instead of one shared by all.
            f3dxEffect* e = CloneEffectInstance(loaded[0]);
            const float tint[4] = {float(i), 0, 0, 1};
            e->SetRawValue(e->FindParameter("g_tint", false), tint);
            effects.push_back(e);
            fMaterial* m = fMaterial::Create(library, none, "", 0);
            m->passes[0] = library->GetOrCreatePass(bucket.get(), e, nullptr, nullptr);
            materials.push_back(m);
        }
        BenchPassBinder* binders[4];
        fRenderPassBinderTable* tables[4];
        for (int b = 0; b < 4; ++b)
        {
            binders[b] = new BenchPassBinder(pass.get());
            tables[b] = new fRenderPassBinderTable(pipeline->GetPassTable());
            // Slot 0 is the slot the item-by-item side reads back with Get(0).
            tables[b]->Set(0, binders[b]);
        }
        fRenderViewContext viewContext(pipeline->GetContextRegistry());
        fRenderView view(pipeline.get(), pipeline->GetRendererTable()->count, &viewContext, pass.get());
        fMaterialRenderer renderer(pipeline.get(), device);
        std::vector<std::unique_ptr<BenchDrawItem>> items;
        std::mt19937 rng(200);
        fMaterialRenderer::ViewRecord* record = renderer.FindRecord(&view);
        for (uint32_t i = 0; i < kDrawItems; ++i)
        {
            auto item = std::make_unique<BenchDrawItem>(&renderer, materials[rng() % kMaterialPasses]);
            // The table is drawn independently of the material, giving 200 x 4 = 800 combinations,
            // or about 25 items each. The fixed seed repeats the same mix on every run.
            item->binder = tables[rng() % 4];
            item->binder->AddRef();
            // The record is handed a raw pointer while items keeps ownership. Moving the
            // unique_ptr afterwards does not move the item, so the pointer stays valid until items
            // is cleared.
            record->Append(item.get(), pass->Bit());
            items.push_back(std::move(item));
        }
        fRenderContext* context = pipeline->GetRenderContext();
        fRenderPassNode node(pipeline.get(), pass.get(), &view, 0, 0);
        uint64_t oursDraws = 0, peerDraws = 0;
        auto ours = [&] {
            BenchDrawItem::draws = 0;
            const double t = Bench::Time([&] {
                renderer.masks[0] = renderer.CollectDraws(&view, pass.get(), context);
                // The mask returned by collection goes onto the view before the node executes.
                // Collection is inside the timing, so this side also pays for building its runs.
                view.rendererMask = renderer.masks[0];
                node.Execute(context);
            });
            oursDraws = BenchDrawItem::draws;
            return t;
        };
        auto peer = [&] {
            BenchDrawItem::draws = 0;
            const double t = Bench::Time([&] {
                for (auto& item : items)
                {
                    fMaterialPass* mp = item->material->passes[0];
                    item->binder->Get(0)->Bind(context);
                    // An item is drawn only if its effect applies, so a failed Apply shows up as a
                    // draw count below 20,000. Neighbouring items share a material only about once
                    // in 200, so nearly every Apply is a change.
                    if (mp->effect->Apply())
                    {
                        item->Bind(context);
                        item->Draw(context);
                        item->PostDraw(context);
                    }
                }
            });
            peerDraws = BenchDrawItem::draws;
            return t;
        };
        if (Bench::Pair("draw runs vs binding and applying each item, 20000 items of 200 material passes", 2.0, ours, peer))
            Bench::Check(oursDraws == kDrawItems && peerDraws == kDrawItems, "both sides draw every item once");
        // Items go first, since they refer to the renderer, the materials and the binder tables
        // released below.
        items.clear();
        for (int b = 0; b < 4; ++b)
            tables[b]->Release(), binders[b]->Release();
        for (fMaterial* m : materials)
            m->Release();
        for (f3dxEffect* e : effects)
            e->Release();
        delete library;
        // The bucket was built on the pass and the pass on the pipeline's table, so they are
        // destroyed in the reverse order.
        bucket.reset();
        pass.reset();
        pipeline.reset();
        for (f3dxEffect* e : loaded)
            e->Release();
    }
    pool->Release();
    // Deferred objects are drained while the device still holds this function's reference, and the
    // symbol table goes last, as it was made first.
    f3dObject::DrainDeferred();
    device->Release();
    adapters->Release();
    SymbolTable::ReleaseGlobal();
}
