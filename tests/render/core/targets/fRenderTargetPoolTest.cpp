// The render target pool on the recording device: sharing, sweeps, resizes, swaps, the report,
// failed textures, and 10,000 random steps against a brute-force model of the slots.
#include "render/core/targets/fRenderTargetPool.h"

#include "tests/render/device/DeviceTestSupport.h"

#include "kestro/src/core/debug/DebugValuePage.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dSurface.h"
#include "render/device/f3dTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// Checks a pool that maps named render target declarations onto shared texture slots, first case
// by case and then against an independent model. A declaration only records a description;
// GetHandle binds it to a free slot with an equal description or to a new one, and copying a
// handle counts a use that keeps others off the slot. UnbindTargets starts a new round of binding,
// ReleaseUnusedSlots ages and frees idle slots, and RealiseTextures creates the textures. The
// model repeats these rules on plain maps and is compared with the pool after every random step.
constexpr uint32_t kPoolFormatRGBA8 = 59;
constexpr uint32_t kPoolFormatR32F = 41;

// Matches a part of a single line, so callers can leave out the label or the layout around the
// value they check.
bool PageHasLine(const DebugTextPage& page, const std::string& text)
{
    for (const fStringA& line : page.Lines())
        if (std::string(line.CStr()).find(text) != std::string::npos)
            return true;
    return false;
}
} // namespace

class RenderTargetPool : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        // The symbol table brackets the whole fixture: target names become symbols, so it is
        // created before the pool and released after it.
        SymbolTable::CreateGlobal();
        RecordingDeviceFixture::SetUp();
        pool = std::make_unique<fRenderTargetPool>(device);
    }
    void TearDown() override
    {
        // The pool was given the device, so it has to be destroyed before the device fixture shuts
        // down.
        pool.reset();
        RecordingDeviceFixture::TearDown();
        SymbolTable::ReleaseGlobal();
    }
    // The defaults give equal descriptions, so targets declared with a name alone are candidates
    // for sharing. No slot is chosen here; that happens at the first GetHandle or lock.
    SymbolHandle Declare(const char* name, uint32_t w = 8, uint32_t h = 8, uint32_t format = kPoolFormatRGBA8,
                         uint32_t flags = kf3dTexture_RenderTarget, uint32_t mips = 1)
    {
        return pool->DeclareTarget(name, w, h, format, flags, mips, 0, 1);
    }
    std::unique_ptr<fRenderTargetPool> pool;
};

TEST_F(RenderTargetPool, IdenticalFreeDescriptionsShareASlot)
{
    const SymbolHandle a = Declare("A"), b = Declare("B"), c = Declare("C");
    // GetHandle returns a reference to the declaration's own handle, and taking a reference counts
    // no use. A is therefore bound but still free when B asks for a slot.
    const uint32_t slotA = pool->GetHandle(a).slot;
    EXPECT_EQ(pool->GetHandle(b).slot, slotA);  // A is free when B resolves
    // Bindings last until this call. Without it B would keep the slot it already shares with A,
    // and the lock below would prove nothing.
    pool->UnbindTargets();
    pool->LockTarget(a);
    EXPECT_NE(pool->GetHandle(b).slot, pool->GetHandle(a).slot);  // A is locked now
    // A live handle copy holds a slot as a lock does.
    pool->UnbindTargets();
    // Constructing a handle from another counts a use on the slot, which keeps C off it without a
    // lock.
    fRenderTargetHandle held(pool->GetHandle(a));
    EXPECT_NE(pool->GetHandle(c).slot, held.slot);
    EXPECT_NE(held.GetTexture(), nullptr);

    // Descriptions differing in any word never share.
    const fRenderTargetDesc base = {1, 8, 8, 1, kPoolFormatRGBA8, kf3dTexture_RenderTarget, 1, 0, 1};
    for (int word = 0; word < 9; ++word)
    {
        // Changes one field at a time. Kind steps from 1 to 2, the volume kind, and other fields
        // grow by 2, so a width of 8 becomes 10 and one mip becomes three.
        fRenderTargetDesc d = base;
        (&d.kind)[word] += word == 0 ? 1 : 2;
        // A fresh pool for each field leaves the slot of `base` as the lone candidate. It is
        // neither locked nor in use, so the description alone can rule it out.
        fRenderTargetPool other(device);
        const uint32_t first = other.FindSlot(base);
        EXPECT_NE(other.FindSlot(d), first) << word;
    }
}

TEST_F(RenderTargetPool, IdleSlotsGoAtTheThirtiethSweep)
{
    const SymbolHandle a = Declare("A");
    const uint32_t slot = pool->GetHandle(a).slot;
    // Ten sweeps without a use bring the idle count to 10, well short of the limit, so there is
    // something for the use below to reset.
    for (int i = 0; i < 10; ++i)
        pool->ReleaseUnusedSlots();
    {
        fRenderTargetHandle use(pool->GetHandle(a));  // a use restarts the count
    }
    // The copy is already gone, but the slot remembers its peak use since the last sweep. That is
    // why this sweep sets the count to 0 and does not raise it to 11.
    pool->ReleaseUnusedSlots();  // this sweep sees the use
    EXPECT_EQ(pool->FindSlotRecord(slot)->idlePasses, 0u);
    // Counting from 0, these sweeps reach 29 and the slot survives. The single sweep after them
    // reaches 30 and frees it.
    for (int i = 0; i < 29; ++i)
        pool->ReleaseUnusedSlots();
    EXPECT_NE(pool->FindSlotRecord(slot), nullptr);
    pool->ReleaseUnusedSlots();
    EXPECT_EQ(pool->FindSlotRecord(slot), nullptr);
    // The declaration resolves anew to a fresh index.
    pool->UnbindTargets();
    // Slot indices are not handed out again, so the replacement must have a higher one. Code that
    // kept an old index cannot reach a different texture by accident.
    EXPECT_GT(pool->GetHandle(a).slot, slot);
}

TEST_F(RenderTargetPool, PersistentSlotsStayBoundAndPassPersistenceOnThroughResizes)
{
    const SymbolHandle history = Declare("Clouds_Temporal_Info");
    fRenderTargetHandle& h = pool->GetHandle(history);
    // The index is copied because `h` refers to the declaration's live handle and would follow any
    // later rebinding.
    const uint32_t slot = h.slot;
    pool->FindSlotRecord(slot)->persistent = 1;
    // Forty rounds exceed the thirty idle sweeps that free an ordinary slot, and the repeated
    // unbinding would also have loosened an ordinary binding.
    for (int i = 0; i < 40; ++i)
    {
        pool->UnbindTargets();
        pool->ReleaseUnusedSlots();
    }
    EXPECT_EQ(pool->GetHandle(history).slot, slot);
    const SymbolHandle other = Declare("Other");
    // Both targets have the same description and nothing locks or holds the slot, so persistence
    // alone keeps it from being shared.
    EXPECT_NE(pool->GetHandle(other).slot, slot);

    // Shared (two live copies): the resize moves the declaration and persistence goes with it.
    fRenderTargetHandle one(pool->GetHandle(history)), two(pool->GetHandle(history));
    pool->ResizeTarget(history, 16, 4, 0);
    fRenderTargetHandle& moved = pool->GetHandle(history);
    EXPECT_NE(moved.slot, slot);
    EXPECT_EQ(moved.desc.width, 16u);
    // A mip argument of 0 means keep the present count, here 1.
    EXPECT_EQ(moved.desc.mips, 1u);
    EXPECT_EQ(pool->FindSlotRecord(moved.slot)->persistent, 1);
    // The move takes one use off the old slot, from 2 to 1, although both copies are still alive.
    EXPECT_EQ(pool->FindSlotRecord(slot)->useCount, 1u);
}

TEST_F(RenderTargetPool, RedeclaringKeepsTheFirstSizeAndResizeInPlaceKeepsMips)
{
    const SymbolHandle a = Declare("A", 8, 8, kPoolFormatRGBA8, kf3dTexture_RenderTarget, 3);
    // Declaring a known name again changes nothing: the width stays 8 and, as the resize below
    // shows, the three mips stay too.
    Declare("A", 32, 32);
    EXPECT_EQ(pool->GetHandle(a).desc.width, 8u);
    const uint32_t slot = pool->GetHandle(a).slot;
    pool->ResizeTarget(a, 20, 10, 0);
    // Nothing holds a copy, so the resize keeps the slot index and changes the record and its
    // texture behind it.
    fRenderTargetSlot* record = pool->FindSlotRecord(slot);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->desc.width, 20u);
    EXPECT_EQ(record->desc.mips, 3u);
    ASSERT_NE(record->texture, nullptr);
    EXPECT_EQ(record->texture->Width(), 20);
    // Resizing an unknown name must not declare it as a side effect.
    pool->ResizeTarget(SymbolHandle("Undeclared"), 1, 1, 1);
    EXPECT_FALSE(pool->HasTarget(SymbolHandle("Undeclared")));
}

TEST_F(RenderTargetPool, SwappingTwiceRestoresBindingsAndUseCounts)
{
    const SymbolHandle prev = Declare("Prev", 8, 8), cur = Declare("Cur", 8, 4);
    // The two copies put one use on each slot, so a swap that leaked or lost a count would show at
    // the end.
    fRenderTargetHandle p(pool->GetHandle(prev)), c(pool->GetHandle(cur));
    const uint32_t slotP = p.slot, slotC = c.slot;
    pool->SwapTargets(prev, cur);
    EXPECT_EQ(pool->GetHandle(prev).slot, slotC);
    EXPECT_EQ(pool->GetHandle(prev).desc.height, 4u);
    // The name travels with the rest of the handle, so after a swap the handle found under Prev
    // carries the name Cur.
    EXPECT_EQ(pool->GetHandle(prev).name, cur);
    pool->SwapTargets(prev, cur);
    EXPECT_EQ(pool->GetHandle(prev).slot, slotP);
    EXPECT_EQ(pool->GetHandle(cur).slot, slotC);
    EXPECT_EQ(pool->FindSlotRecord(slotP)->useCount, 1u);
    EXPECT_EQ(pool->FindSlotRecord(slotC)->useCount, 1u);
}

TEST_F(RenderTargetPool, ReportCountsSharingAndSavedBytes)
{
    // Ten declarations over six descriptions: four share.
    const uint32_t widths[10] = {8, 8, 8, 8, 16, 16, 24, 32, 40, 48};
    for (int i = 0; i < 10; ++i)
    {
        const SymbolHandle name = Declare(("T" + std::to_string(i)).c_str(), widths[i], 4);
        // Resolving without locking or copying leaves the slot free, which lets later declarations
        // of the same width share it.
        pool->GetHandle(name);
    }
    EXPECT_EQ(pool->GetSlots().Size(), 6u);
    DebugTextPage page;
    pool->PrintReport(page);
    EXPECT_TRUE(PageHasLine(page, "Texture Info: "));
    EXPECT_TRUE(PageHasLine(page, "Descriptors: 10"));
    EXPECT_TRUE(PageHasLine(page, "Textures: 6"));
    EXPECT_TRUE(PageHasLine(page, "Reused: 4"));
    const uint64_t needed = pool->GetDeclaredBytes(), used = pool->GetPooledBytes();
    // The widths add up to 208 over the declarations and 168 over the slots. At 4 rows and 4 bytes
    // a pixel that is 3328 bytes needed and 2688 used. The 640 bytes saved round to 0.001 MB in
    // the report.
    EXPECT_EQ(needed, (8 * 4 + 16 * 2 + 24 + 32 + 40 + 48) * 4 * 4u);
    EXPECT_EQ(used, (8 + 16 + 24 + 32 + 40 + 48) * 4 * 4u);
    EXPECT_TRUE(PageHasLine(page, "Saved: 0.001 MB ( " + std::to_string(needed - used) + " bytes )"));
}

TEST_F(RenderTargetPool, ViewsAreCachedPerMipAndReleasedWithTheSlot)
{
    const SymbolHandle a = Declare("A", 8, 8, kPoolFormatRGBA8, kf3dTexture_RenderTarget | kf3dTexture_UnorderedAccess, 2);
    const uint32_t slot = pool->GetHandle(a).slot;
    // The textures have to exist before views are requested from them.
    pool->RealiseTextures();
    f3dView* mip0 = pool->GetRenderTargetView(slot, 0);
    ASSERT_NE(mip0, nullptr);
    // The second request must return the same pointer; a view made per call would pile up over the
    // frames.
    EXPECT_EQ(pool->GetRenderTargetView(slot, 0), mip0);
    EXPECT_NE(pool->GetRenderTargetView(slot, 1), mip0);
    f3dUnorderedAccessView* uav = pool->GetUnorderedAccessView(slot, 1);
    EXPECT_NE(uav, nullptr);
    EXPECT_EQ(pool->GetUnorderedAccessView(slot, 1), uav);
    EXPECT_NE(pool->GetSurface(slot), nullptr);
    // An index that no slot has gives null, so callers holding an old index get an answer they can
    // test.
    EXPECT_EQ(pool->GetRenderTargetView(slot + 1000, 0), nullptr);
    const uint32_t textures = device->TextureCount();
    pool->Reset();
    // Released device objects wait in a deferred queue. The texture count falls only after the
    // drain, so comparing it straight after Reset would be too early.
    f3dObject::DrainDeferred();
    EXPECT_LT(device->TextureCount(), textures);
    EXPECT_FALSE(pool->HasTarget(a));
}

TEST_F(RenderTargetPool, FailedTexturesGiveNullViewsAndNothingCrashes)
{
    // Both 2D and 3D creation fail throughout the test, so the three frames below also cover
    // repeated attempts on the same targets.
    platform.FailCall("CreateTexture2D", kGpuOutOfMemory, 0, 1000000);
    platform.FailCall("CreateTexture3D", kGpuOutOfMemory, 0, 1000000);
    const SymbolHandle a = Declare("A");
    const SymbolHandle v = pool->DeclareVolumeTarget("V", 4, 4, 4, kPoolFormatR32F, kf3dTexture_RenderTarget);
    for (int frame = 0; frame < 3; ++frame)
    {
        pool->UnbindTargets();
        pool->ReleaseUnusedSlots();
        pool->RealiseTextures();
        for (const SymbolHandle& name : {a, v})
        {
            // Locking still yields a slot index when the texture could not be made. The failure
            // shows up as null views, and the unlock below returns the target to its normal state
            // for the next frame.
            const uint32_t slot = pool->LockTarget(name).index;
            EXPECT_EQ(pool->GetRenderTargetView(slot, 0), nullptr);
            EXPECT_EQ(pool->GetUnorderedAccessView(slot, 0), nullptr);
            EXPECT_EQ(pool->GetSurface(slot), nullptr);
            EXPECT_EQ(pool->GetSurfaceUnorderedAccessView(slot), nullptr);
            pool->UnlockTarget(name);
        }
    }
    // A description of no known kind makes no texture at all.
    fRenderTargetDesc none = {7, 4, 4, 1, kPoolFormatRGBA8, 0, 1, 0, 1};
    const uint32_t slot = pool->FindSlot(none);
    EXPECT_EQ(pool->FindSlotRecord(slot)->texture, nullptr);
    EXPECT_EQ(pool->GetRenderTargetView(slot, 0), nullptr);
    EXPECT_EQ(pool->GetSurface(slot), nullptr);
    pool->RealiseTextures();
}

// ---- Brute-force model ----------------------------------------------------------------------

namespace
{
// The expected state of a slot. `use` counts live copies, `peak` is the highest use since the last
// sweep, and `idle` counts sweeps in a row that found no reason to keep the slot.
struct PoolModelSlot
{
    fRenderTargetDesc desc;
    bool locked = false, persistent = false;
    uint32_t use = 0, peak = 0, idle = 0;
};
// `nameField` is kept apart from the map key because a swap moves it with the handle. After
// swapping N0 and N1, the entry under N0 carries N1.
struct PoolModelDeclaration
{
    fRenderTargetDesc desc;
    uint32_t slot = kRenderTargetUnbound;
    std::string nameField;
};
// Pairs a real handle with the slot it was taken from. The number is kept here because the slot
// may be swept while the copy still exists.
struct PoolModelCopy
{
    std::unique_ptr<fRenderTargetHandle> handle;
    uint32_t slot;
};

// Recomputes what the pool should do from plain maps. It borrows two things from the pool: the
// iteration order of its slots and the index of a newly made one. The other values are the model's
// own, so comparing them with the pool means something.
class PoolModel
{
public:
    explicit PoolModel(fRenderTargetPool& pool) : m_pool(pool) {}

    // The slot FindSlot must answer, or kRenderTargetUnbound for a new one.
    uint32_t Predict(const fRenderTargetDesc& desc) const
    {
        for (auto& node : m_pool.GetSlots())
        {
            auto it = slots.find(node.key);
            if (it == slots.end())
                continue;
            const PoolModelSlot& s = it->second;
            if (s.desc == desc && s.use == 0 && !s.locked && !s.persistent)
                return node.key;
        }
        return kRenderTargetUnbound;
    }
    // After the pool created at most one slot: its index, entered into the model.
    uint32_t Adopt(uint32_t predicted, const fRenderTargetDesc& desc)
    {
        // A predicted slot means the pool should have reused it, so there is nothing to enter. A
        // slot created anyway is caught by the size comparison at the end of the step.
        if (predicted != kRenderTargetUnbound)
            return predicted;
        uint32_t fresh = kRenderTargetUnbound;
        for (auto& node : m_pool.GetSlots())
            if (!slots.count(node.key))
            {
                EXPECT_EQ(fresh, kRenderTargetUnbound) << "two new slots";
                fresh = node.key;
            }
        EXPECT_NE(fresh, kRenderTargetUnbound) << "no new slot";
        // Indices have to keep growing even after slots are freed. The sentinel test lets the very
        // first slot through.
        EXPECT_TRUE(fresh > highest || highest == kRenderTargetUnbound) << "slot index reused";
        highest = fresh;
        PoolModelSlot s;
        s.desc = desc;
        slots[fresh] = s;
        return fresh;
    }
    // Null is a normal answer: declarations and copies can name a slot that a sweep has already
    // removed.
    PoolModelSlot* Slot(uint32_t index)
    {
        auto it = slots.find(index);
        return it == slots.end() ? nullptr : &it->second;
    }
    // Resolves a declaration as the pool is about to: call before the pool's resolving call,
    // then Complete after it.
    uint32_t BeginResolve(const std::string& name, bool& fresh, fRenderTargetDesc& desc)
    {
        PoolModelDeclaration& d = declarations[name];
        // A declaration needs a new slot when it is unbound or when its slot was swept away
        // beneath it. Otherwise the binding is kept, even if the slot has since been locked.
        fresh = d.slot == kRenderTargetUnbound || !Slot(d.slot);
        desc = d.desc;
        return fresh ? Predict(d.desc) : d.slot;
    }
    void CompleteResolve(const std::string& name, bool fresh, uint32_t predicted, const fRenderTargetDesc& desc)
    {
        // For a declaration that was already bound, the call changes nothing in the model.
        if (fresh)
            declarations[name].slot = Adopt(predicted, desc);
    }

    std::map<uint32_t, PoolModelSlot> slots;
    std::map<std::string, PoolModelDeclaration> declarations;
    std::vector<PoolModelCopy> copies;
    uint32_t highest = kRenderTargetUnbound;

private:
    fRenderTargetPool& m_pool;
};
} // namespace

TEST_F(RenderTargetPool, RandomStepsAgreeWithABruteForceModel)
{
    PoolModel model(*pool);
    // The seed is fixed, so the step number in a failure message leads back to the same sequence
    // of operations.
    std::mt19937 random(20261229u);
    const char* const names[] = {"N0", "N1", "N2", "N3", "N4", "N5", "N6"};
    // The first two differ in format alone and must never share. The third adds mips and array
    // layers, and the fourth is a volume.
    const fRenderTargetDesc descs[] = {
        {1, 8, 8, 1, kPoolFormatRGBA8, kf3dTexture_RenderTarget, 1, 0, 1},
        {1, 8, 8, 1, kPoolFormatR32F, kf3dTexture_RenderTarget, 1, 0, 1},
        {1, 4, 2, 1, kPoolFormatRGBA8, kf3dTexture_RenderTarget, 2, 0, 2},
        {2, 4, 4, 2, kPoolFormatR32F, kf3dTexture_RenderTarget, 1, 0, 1},
    };
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    // Returns null while nothing is declared, which also keeps pick from dividing by zero. The
    // pointer comes from the `names` table, not from the model's map.
    auto declaredName = [&]() -> const char* {
        if (model.declarations.empty())
            return nullptr;
        auto it = model.declarations.begin();
        std::advance(it, pick(uint32_t(model.declarations.size())));
        for (const char* n : names)
            if (it->first == n)
                return n;
        return nullptr;
    };
    // Resolves `name` through the pool's GetHandle and mirrors it.
    auto resolve = [&](const char* name) -> uint32_t {
        bool fresh;
        fRenderTargetDesc desc;
        // The prediction precedes GetHandle, and the completion follows it. In another order the
        // model would judge slots the pool had already changed.
        const uint32_t predicted = model.BeginResolve(name, fresh, desc);
        const uint32_t slot = pool->GetHandle(SymbolHandle(name)).slot;
        model.CompleteResolve(name, fresh, predicted, desc);
        EXPECT_EQ(slot, model.declarations[name].slot);
        return slot;
    };
    auto countUse = [&](uint32_t slot) {
        if (PoolModelSlot* s = model.Slot(slot))
            s->peak = std::max(s->peak, ++s->use);
    };
    // Stops at zero because UnbindTargets clears the counts while copies live on; dropping such a
    // copy later must not wrap the count.
    auto dropUse = [&](uint32_t slot) {
        if (PoolModelSlot* s = model.Slot(slot))
            if (s->use)
                --s->use;
    };

    // These count how often the rarer paths were taken and are checked at the end, so a change to
    // the random mix cannot quietly empty the test.
    uint32_t freed = 0, shared = 0, resizedShared = 0;
    for (int step = 0; step < 10000; ++step)
    {
        const uint32_t op = pick(14);
        const char* name = declaredName();
        // Until something is declared, every step turns into a declaration, since the other
        // operations need a name.
        if (op == 0 || !name)
        {
            const char* n = names[pick(7)];
            const fRenderTargetDesc& d = descs[pick(4)];
            if (d.kind == 1)
                pool->DeclareTarget(n, d.width, d.height, d.format, d.flags, d.mips, d.multisample, d.arraySize);
            else
                pool->DeclareVolumeTarget(n, d.width, d.height, d.depth, d.format, d.flags);
            // The first declaration of a name wins here as well. Volumes are declared without
            // mips, multisampling or array size, which is why their row above holds 1, 0 and 1.
            if (!model.declarations.count(n))
                model.declarations[n] = {d, kRenderTargetUnbound, n};
        }
        else if (op == 1)
        {
            PoolModelDeclaration& d = model.declarations[name];
            // Widths are 4 or 8 and heights 2 or 8, so resized targets often match existing
            // descriptions. A mip value of 0 leaves the count alone.
            const uint32_t w = 4 + 4 * pick(2), h = 2 + 6 * pick(2), mips = pick(3);
            const bool volume = d.desc.kind == 2;
            fRenderTargetDesc nd = d.desc;
            nd.width = w;
            nd.height = h;
            if (volume)
                nd.depth = 1 + pick(2);
            else if (mips)
                nd.mips = mips;
            d.desc = nd;
            PoolModelSlot* s = d.slot != kRenderTargetUnbound ? model.Slot(d.slot) : nullptr;
            uint32_t predicted = kRenderTargetUnbound;
            bool moves = false;
            if (s && s->use <= 1)
            {
                // The fields are set one by one instead of copying `nd`. The slot may have been
                // resized through another declaration that shares it, so its mip count can differ
                // from this declaration's and has to survive a mip value of 0.
                s->desc.width = w;
                s->desc.height = h;
                if (volume)
                    s->desc.depth = nd.depth;
                else if (mips)
                    s->desc.mips = mips;
            }
            else if (s)
            {
                // At least one use remains after this, so the prediction cannot choose the slot
                // being left.
                --s->use;
                moves = true;
                predicted = model.Predict(nd);
            }
            const bool persistent = s && s->persistent;
            if (volume)
                pool->ResizeVolumeTarget(SymbolHandle(name), w, h, nd.depth);
            else
                pool->ResizeTarget(SymbolHandle(name), w, h, mips);
            if (moves)
            {
                ++resizedShared;
                d.slot = model.Adopt(predicted, nd);
                // The new slot becomes persistent as well, and the old one keeps its own flag.
                if (persistent)
                    model.Slot(d.slot)->persistent = true;
            }
        }
        else if (op == 2 || op == 3)
        {
            bool fresh;
            fRenderTargetDesc desc;
            // Both operations bind the target first. Even unlocking a target that was never
            // resolved gives it a slot.
            const uint32_t predicted = model.BeginResolve(name, fresh, desc);
            if (op == 2)
                pool->LockTarget(SymbolHandle(name));
            else
                pool->UnlockTarget(SymbolHandle(name));
            model.CompleteResolve(name, fresh, predicted, desc);
            model.Slot(model.declarations[name].slot)->locked = op == 2;
        }
        else if (op == 4)
        {
            // History targets come and go: marked rarely, cleared more often.
            const uint32_t roll = pick(16);
            // Of sixteen rolls, 0 sets the flag, 1 and 2 clear it and the rest do nothing.
            // Clearing is likelier, so persistent slots do not build up and keep sweeps from
            // freeing anything.
            if (roll < 3)
            {
                const uint32_t slot = resolve(name);
                pool->FindSlotRecord(slot)->persistent = roll == 0;
                model.Slot(slot)->persistent = roll == 0;
            }
        }
        else if (op == 5)
        {
            const char* other = declaredName();
            // Both sides are bound before the swap, so the swap itself has no slots to choose.
            resolve(name);
            resolve(other);
            pool->SwapTargets(SymbolHandle(name), SymbolHandle(other));
            // `other` may be the same name, and swapping a target with itself leaves even the peak
            // untouched.
            if (std::string(name) != other)
            {
                // The swap's temporary copies count a use while they live.
                for (const char* n : {name, other})
                    if (PoolModelSlot* s = model.Slot(model.declarations[n].slot))
                        s->peak = std::max(s->peak, s->use + 1);
                // Description, slot and carried name change places while the map keys stay, as
                // with the pool's handles.
                std::swap(model.declarations[name], model.declarations[other]);
            }
        }
        else if (op == 7)
            resolve(name);
        else if (op == 6)
        {
            const uint32_t slot = resolve(name);
            model.copies.push_back({std::make_unique<fRenderTargetHandle>(pool->GetHandle(SymbolHandle(name))), slot});
            countUse(slot);
        }
        else if (op == 8 && !model.copies.empty())
        {
            const uint32_t i = pick(uint32_t(model.copies.size()));
            // The model drops its use before the erase destroys the real handle, which does the
            // same in the pool.
            dropUse(model.copies[i].slot);
            model.copies.erase(model.copies.begin() + i);
        }
        else if (op == 9 && model.copies.size() >= 2)
        {
            const uint32_t i = pick(uint32_t(model.copies.size())), j = pick(uint32_t(model.copies.size()));
            // Dropping before counting keeps the peak right when both copies are on one slot: a
            // use of 2 goes to 1 and back to 2, never to 3. It also covers i equal to j.
            dropUse(model.copies[i].slot);
            model.copies[i].handle->Assign(*model.copies[j].handle);
            model.copies[i].slot = model.copies[j].slot;
            countUse(model.copies[i].slot);
        }
        else if (op == 10)
        {
            pool->UnbindTargets();
            for (auto& [n, d] : model.declarations)
            {
                PoolModelSlot* s = d.slot != kRenderTargetUnbound ? model.Slot(d.slot) : nullptr;
                // A binding survives only on a persistent slot that still exists; a swept slot
                // unbinds its declaration too.
                if (d.slot != kRenderTargetUnbound && (!s || !s->persistent))
                    d.slot = kRenderTargetUnbound;
            }
            // Locks and uses are cleared on persistent slots as well, while peaks and idle counts
            // wait for the next sweep.
            for (auto& [i, s] : model.slots)
                s.locked = false, s.use = 0;
        }
        else if (op == 11 || op == 12)
        {
            pool->ReleaseUnusedSlots();
            for (auto it = model.slots.begin(); it != model.slots.end();)
            {
                PoolModelSlot& s = it->second;
                // The peak decides, not the current use. A copy that merely stays alive adds no
                // new peak after it is reset, so a slot can age out while copies still name it.
                s.idle = (s.peak >= 1 || s.locked || s.persistent) ? 0 : s.idle + 1;
                s.peak = 0;
                if (s.idle >= 30)
                {
                    ++freed;
                    it = model.slots.erase(it);
                }
                else
                    ++it;
            }
        }
        else if (op == 13)
            pool->RealiseTextures();

        // Compare every slot and declaration.
        ASSERT_EQ(pool->GetSlots().Size(), model.slots.size()) << "step " << step;
        for (auto& [index, s] : model.slots)
        {
            const fRenderTargetSlot* r = pool->FindSlotRecord(index);
            ASSERT_NE(r, nullptr) << "step " << step;
            ASSERT_TRUE(r->desc == s.desc) << "step " << step;
            ASSERT_EQ(r->locked != 0, s.locked) << "step " << step;
            ASSERT_EQ(r->persistent != 0, s.persistent) << "step " << step;
            ASSERT_EQ(r->useCount, s.use) << "step " << step;
            ASSERT_EQ(r->peakUse, s.peak) << "step " << step;
            ASSERT_EQ(r->idlePasses, s.idle) << "step " << step;
            // The slot has a texture object even before RealiseTextures has run, since the
            // descriptions used here are of known kinds.
            ASSERT_NE(r->texture, nullptr) << "step " << step;
        }
        ASSERT_EQ(pool->GetDeclarations().Size(), model.declarations.size());
        std::map<uint32_t, int> bound;
        for (auto& [n, d] : model.declarations)
            if (d.slot != kRenderTargetUnbound && ++bound[d.slot] == 2)
                ++shared;
        uint64_t needed = 0, used = 0;
        for (auto& [n, d] : model.declarations)
        {
            const fRenderTargetHandle* h = pool->GetDeclarations().Find(SymbolHandle(n.c_str()));
            ASSERT_NE(h, nullptr);
            ASSERT_EQ(h->slot, d.slot) << "step " << step << " " << n;
            // The declaration's description is checked apart from the slot's, because an in-place
            // resize through one name changes the slot but not the other declarations sharing it.
            ASSERT_TRUE(h->desc == d.desc) << "step " << step << " " << n;
            ASSERT_STREQ(h->name.GetText(), d.nameField.c_str());
            needed += d.desc.Bytes();
        }
        for (auto& [i, s] : model.slots)
            used += s.desc.Bytes();
        // Building and searching the report is done on every 97th step to keep the run short.
        if (step % 97 == 0)
        {
            DebugTextPage page;
            pool->PrintReport(page);
            ASSERT_TRUE(PageHasLine(page, "Descriptors: " + std::to_string(model.declarations.size())));
            ASSERT_TRUE(PageHasLine(page, "Textures: " + std::to_string(model.slots.size())));
            ASSERT_TRUE(PageHasLine(page, "Reused: " + std::to_string(uint32_t(model.declarations.size() - model.slots.size()))));
            ASSERT_TRUE(PageHasLine(page, "( " + std::to_string(uint32_t(needed)) + " bytes )"));
            ASSERT_TRUE(PageHasLine(page, "Used: "));
            ASSERT_TRUE(PageHasLine(page, "( " + std::to_string(uint32_t(used)) + " bytes )"));
            ASSERT_TRUE(PageHasLine(page, "( " + std::to_string(uint32_t(needed - used)) + " bytes )"));
        }
    }
    EXPECT_GT(freed, 0u);
    EXPECT_GT(shared, 0u);
    EXPECT_GT(resizedShared, 0u);
    // The copies go while the pool still has its slots, since destroying a handle gives its use
    // back.
    model.copies.clear();
    pool->Reset();
    EXPECT_EQ(pool->GetSlots().Size(), 0u);
}

TEST_F(RenderTargetPool, SweptRecyclingSlotsHandTheirTexturesToTheNextOfTheirDescription)
{
    const uint16_t flags = kf3dTexture_RenderTarget | kf3dTexture_Recycle;
    const SymbolHandle first = Declare("First", 16, 8, kPoolFormatRGBA8, flags);
    const uint32_t slot = pool->GetHandle(first).slot;
    pool->RealiseTextures();
    ASSERT_NE(pool->FindSlotRecord(slot)->texture->Resource(), nullptr);
    // The pointer serves purely as an identity, to recognise the same platform texture when it
    // comes back.
    GpuResource* platformTexture = pool->FindSlotRecord(slot)->texture->Resource()->Platform();
    EXPECT_EQ(device->RecycledTextureCount(), 0u);
    // Nothing locks or copies the target, so each sweep raises the idle count and the last of them
    // frees the slot.
    for (uint32_t i = 0; i < fRenderTargetPool::kIdleSweepsBeforeRelease; ++i)
    {
        pool->UnbindTargets();
        pool->ReleaseUnusedSlots();
    }
    EXPECT_EQ(pool->FindSlotRecord(slot), nullptr);
    // The texture reaches the device's recycling store when its deferred release runs, so the
    // count is still 0 before this.
    f3dObject::DrainDeferred();
    EXPECT_EQ(device->RecycledTextureCount(), 1u);

    // The next slot of the same description takes the platform texture back.
    const SymbolHandle second = Declare("Second", 16, 8, kPoolFormatRGBA8, flags);
    const uint32_t next = pool->GetHandle(second).slot;
    // The texture is fetched here, which empties the store again. Size, format and flags equal the
    // first target's, so the stored texture fits.
    pool->RealiseTextures();
    ASSERT_NE(pool->FindSlotRecord(next)->texture->Resource(), nullptr);
    EXPECT_EQ(pool->FindSlotRecord(next)->texture->Resource()->Platform(), platformTexture);
    EXPECT_EQ(device->RecycledTextureCount(), 0u);

    // An in-place resize gives the old size's texture up; resizing back takes it again.
    GpuResource* sized = pool->FindSlotRecord(next)->texture->Resource()->Platform();
    // No copies are alive, so the slot keeps its index `next` and only its texture is replaced.
    pool->ResizeTarget(second, 8, 8, 0);
    pool->RealiseTextures();
    f3dObject::DrainDeferred();
    EXPECT_EQ(device->RecycledTextureCount(), 1u);
    pool->ResizeTarget(second, 16, 8, 0);
    pool->RealiseTextures();
    f3dObject::DrainDeferred();
    // Getting the same pointer back shows that the 16 by 8 texture came out of the store and was
    // not created again.
    EXPECT_EQ(pool->FindSlotRecord(next)->texture->Resource()->Platform(), sized);
    pool->Reset();
}
