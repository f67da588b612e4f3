// References through nested contexts of fake providers: name parsing, priority of slots, following
// SetSlot and dirty providers, listener notification and ring order, the cycle guard.
#include "ResourceTestSupport.h"

#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/threads/ThreadContext.h"

#include <cstring>
#include <vector>

namespace
{
using ReferenceTest = ResourceFixture;

// Contexts are released through their count; tests keep them in this holder.
struct ReferenceCtx
{
    explicit ReferenceCtx(uint32_t n) : c(new ResourceContext(n)) {}
    ~ReferenceCtx() { Release(c); }
    ResourceContext* operator->() const { return c; }
    operator ResourceContext*() const { return c; }
    ResourceContext* c;
};

FakeProvider* NewProvider() { return new FakeProvider(); }
} // namespace

TEST_F(ReferenceTest, NamesSplitAtTheLastColonAndHashWithoutCase)
{
    FakeProvider* p = NewProvider();
    ResourceEntry* e = p->Add("foo:bar", "tex");
    ResourceReference r(fStringA("Foo:Bar:tex"), p);
    EXPECT_EQ(p->lastSymbol, "foo:bar");
    EXPECT_EQ(p->lastExtensionHash, ResourceHash("tex"));
    EXPECT_EQ(r.Entry(), e);
    EXPECT_EQ(r.SymbolHash(), ResourceHash("foo:bar"));

    ResourceReference upper(fStringA("FOO:BAR:TEX"), p);
    EXPECT_EQ(upper.Entry(), e);
    EXPECT_EQ(upper.SymbolHash(), r.SymbolHash());

    const int calls = p->findCalls;
    ResourceReference noColon(fStringA("plain"), p);
    EXPECT_EQ(noColon.SymbolHash(), 0u);
    EXPECT_EQ(noColon.Entry(), ResourceNullEntry());
    EXPECT_EQ(p->findCalls, calls);  // never asked
    Release(p);
}

TEST_F(ReferenceTest, OnlyNamesThatCanResolveAskTheProviderWhateverChangesTheNameOrTheProvider)
{
    // A resolve asks only when the name has a colon and a provider is set, and tells whoever
    // listens; assignment, a new provider, listeners coming and going and the provider's end
    // must each keep the one test it makes inline right.
    FakeProvider* p = NewProvider();
    ResourceEntry* rock = p->Add("rock", "tex");
    const struct
    {
        const char* start;
        const char* assigned;  // the name taken by assignment from a reference on p
        bool found;
    } cases[] = {
        {"plain", "Rock:tex", true},
        {"Rock:tex", "plain", false},
        {"plain", "plain", false},
        {"Rock:tex", "Rock:tex", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.start) + " = " + c.assigned);
        ResourceReference r(fStringA(c.start), nullptr);
        ResourceReference source(fStringA(c.assigned), p);
        r = source;
        ResourceLockScope lock;
        auto resolveAndCountAsks = [&] {
            const int before = p->findCalls;
            ResourceReference::Resolve(r);
            return p->findCalls - before;
        };
        EXPECT_EQ(resolveAndCountAsks(), c.found ? 1 : 0);
        EXPECT_EQ(r.Entry(), c.found ? rock : ResourceNullEntry());
        r.SetProvider(nullptr);
        EXPECT_EQ(resolveAndCountAsks(), 0);
        EXPECT_EQ(r.Entry(), ResourceNullEntry());
        r.SetProvider(p);
        EXPECT_EQ(resolveAndCountAsks(), c.found ? 1 : 0);
        EXPECT_EQ(r.Entry(), c.found ? rock : ResourceNullEntry());
        // A listener is told of every resolve, the same answer too; once it leaves, nobody is.
        CountingListener listener;
        r.AddListener(&listener);
        EXPECT_EQ(resolveAndCountAsks(), c.found ? 1 : 0);
        EXPECT_EQ(listener.calls, 1);
        // Added again to the same reference, it is still told.
        r.AddListener(&listener);
        EXPECT_EQ(resolveAndCountAsks(), c.found ? 1 : 0);
        EXPECT_EQ(listener.calls, 2);
        r.RemoveListener(&listener);
        EXPECT_EQ(resolveAndCountAsks(), c.found ? 1 : 0);
        EXPECT_EQ(listener.calls, 2);
        EXPECT_EQ(r.Entry(), c.found ? rock : ResourceNullEntry());
    }
    // A provider that goes leaves its references with nothing to ask.
    FakeProvider* gone = NewProvider();
    gone->Add("rock", "tex");
    ResourceReference r(fStringA("Rock:tex"), gone);
    Release(gone);
    EXPECT_EQ(r.Provider(), nullptr);
    ResourceLockScope lock;
    ResourceReference::Resolve(r);
    EXPECT_EQ(r.Entry(), ResourceNullEntry());
    Release(p);
}

TEST_F(ReferenceTest, SymbolTextIsLoweredForAsciiLettersOnlyAtEveryLength)
{
    // Lengths below, at and around the 16-byte steps of the lowering; bytes above 0x7F and the
    // characters next to 'A' and 'Z' stay as they are. The last name is longer than the lookup's
    // stack buffer.
    const std::string longName = std::string(600, 'Q') + ":tex", longSymbol(600, 'q');
    const struct
    {
        const char* name;
        const char* symbol;
    } cases[] = {
        {"@AZ[`az{:tex", "@az[`az{"},
        {"Scenery\\Props\\Bench:mdl", "scenery\\props\\bench"},
        {"ABCDEFGHIJKLMNOP:tex", "abcdefghijklmnop"},
        {"ABCDEFGHIJKLMNOPQ:tex", "abcdefghijklmnopq"},
        {"Caf\xC3\xA9_Entrance_Gate_North_0042:tex", "caf\xC3\xA9_entrance_gate_north_0042"},
        {longName.c_str(), longSymbol.c_str()},
    };
    FakeProvider* p = NewProvider();
    for (const auto& c : cases)
    {
        ResourceReference r(fStringA(c.name), p);
        EXPECT_EQ(p->lastSymbol, c.symbol) << c.name;
    }
    Release(p);
}

TEST_F(ReferenceTest, ResolvesThroughNestedContextsInSlotOrderAndFollowsSetSlot)
{
    // outer: [0] empty, [1] middle, [2] low;   middle: [0] inner;   inner: [0] deep
    ReferenceCtx outer(3), middle(2), inner(1);
    FakeProvider* deep = NewProvider();
    FakeProvider* low = NewProvider();
    FakeProvider* top = NewProvider();
    ResourceEntry* deepEntry = deep->Add("rock", "tex");
    ResourceEntry* lowEntry = low->Add("rock", "tex");
    ResourceEntry* topEntry = top->Add("rock", "tex");
    inner->SetSlot(0, deep);
    middle->SetSlot(0, inner);
    outer->SetSlot(1, middle);
    outer->SetSlot(2, low);

    ResourceReference r(fStringA("Rock:tex"), outer);
    CountingListener listener;
    r.AddListener(&listener);
    EXPECT_EQ(r.Entry(), deepEntry);
    EXPECT_EQ(outer->DepthOf(deep), 4u);

    // A higher-priority layer: the reference follows before SetSlot returns, once.
    outer->SetSlot(0, top);
    EXPECT_EQ(r.Entry(), topEntry);
    EXPECT_EQ(listener.calls, 1);

    // Taking the deep provider away deep inside: the change climbs to the outer context.
    outer->SetSlot(0, nullptr);
    EXPECT_EQ(r.Entry(), deepEntry);
    inner->SetSlot(0, nullptr);
    EXPECT_EQ(r.Entry(), lowEntry);
    outer->ClearSlots();
    // Clearing does not mark the context dirty: references move when their archives evict them.
    EXPECT_EQ(r.Entry(), lowEntry);
    ResourceReference::Resolve(r);
    EXPECT_EQ(r.Entry(), ResourceNullEntry());
    Release(deep);
    Release(low);
    Release(top);
}

TEST_F(ReferenceTest, AProviderGoingFromASlotIsNoLongerAskedWhileItsReferencesAreTold)
{
    // outer: [0] going (held by the slot only), [1] middle: [0] staying. A reference attached to
    // the going provider itself hears of its end and looks the name up through outer meanwhile:
    // that lookup must reach the staying provider without asking the one being destroyed.
    ReferenceCtx outer(2), middle(1);
    FakeProvider* going = NewProvider();
    FakeProvider* staying = NewProvider();
    going->Add("rock", "tex");
    ResourceEntry* stayingEntry = staying->Add("rock", "tex");
    middle->SetSlot(0, staying);
    outer->SetSlot(0, going);
    outer->SetSlot(1, middle);
    Release(going);

    struct LookingListener : ResourceListener
    {
        void OnReferenceChanged() override
        {
            found = LookupInProvider(context, fStringA("Rock:tex"), SymbolHash("Rock:tex"));
            ++calls;
        }
        ResourceContext* context = nullptr;
        ResourceEntry* found = nullptr;
        int calls = 0;
    } listener;
    listener.context = outer;
    ResourceReference attached(fStringA("Rock:tex"), going);
    attached.AddListener(&listener);
    ResourceReference throughOuter(fStringA("Rock:tex"), outer);
    EXPECT_NE(throughOuter.Entry(), stayingEntry);

    outer->SetSlot(0, nullptr);
    EXPECT_GE(listener.calls, 1);
    EXPECT_EQ(listener.found, stayingEntry);
    EXPECT_EQ(throughOuter.Entry(), stayingEntry);
    EXPECT_EQ(attached.Entry(), ResourceNullEntry());
    Release(staying);
}

TEST_F(ReferenceTest, DirtyProviderReResolvesItsReferencesAtTheNextBatch)
{
    ReferenceCtx ctx(1);
    FakeProvider* p = NewProvider();
    ctx->SetSlot(0, p);
    ResourceReference r(fStringA("tree:mdl"), ctx);
    CountingListener listener;
    r.AddListener(&listener);
    EXPECT_FALSE(r.IsResolved());

    ResourceEntry* e = p->Add("tree", "mdl");
    {
        ResourceBatch batch;
        p->MarkDirty();
        p->NotifyChanged();
        EXPECT_FALSE(r.IsResolved());  // the outermost batch pumps at its end
    }
    EXPECT_EQ(r.Entry(), e);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(ResourceDirtyProviderCount(), 0u);

    // Eviction: the entry is made unfindable first, then its ring is re-resolved.
    p->Remove("tree", "mdl");
    ResourceLockScope lock;
    ResourceReference::EvictReferences(e);
    EXPECT_FALSE(r.IsResolved());
    EXPECT_EQ(e->firstReference, nullptr);
    EXPECT_EQ(listener.calls, 2);
}

TEST_F(ReferenceTest, ContextsHoldingEachOtherStopAtTheGuardAndAreMarkedDirtyOnce)
{
    ReferenceCtx a(1), b(1);
    a->SetSlot(0, b);
    b->SetSlot(0, a);
    ASSERT_EQ(ResourceDirtyProviderCount(), 0u);
    {
        ResourceBatch batch;
        a->NotifyChanged();
        EXPECT_EQ(ResourceDirtyProviderCount(), 2u);
        EXPECT_TRUE(a->IsDirty());
        EXPECT_TRUE(b->IsDirty());
    }
    EXPECT_EQ(ResourceDirtyProviderCount(), 0u);
    a->ClearSlots();  // break the cycle so that both can go
}

TEST_F(ReferenceTest, ADerivedContextAnswersItsOwnWayDirectlyAndNested)
{
    // A context class of its own answers Find from elsewhere: references through it, and through
    // a plain context holding it, get its answer, never its slot's, before and after its slots
    // change.
    struct RedirectingContext : ResourceContext
    {
        explicit RedirectingContext(FakeProvider* to) : ResourceContext(1), target(to) {}
        ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash) override
        {
            ++calls;
            return target->Find(symbol, extensionHash, symbolHash);
        }
        FakeProvider* target;
        int calls = 0;
    };
    FakeProvider* slotted = NewProvider();
    FakeProvider* elsewhere = NewProvider();
    slotted->Add("rock", "tex");
    ResourceEntry* redirected = elsewhere->Add("rock", "tex");
    auto* derived = new RedirectingContext(elsewhere);
    derived->SetSlot(0, slotted);
    ReferenceCtx outer(1);
    outer->SetSlot(0, derived);
    {
        ResourceReference direct(fStringA("Rock:tex"), derived);
        ResourceReference nested(fStringA("Rock:tex"), outer);
        EXPECT_EQ(direct.Entry(), redirected);
        EXPECT_EQ(nested.Entry(), redirected);
        EXPECT_EQ(derived->calls, 2);

        derived->SetSlot(0, nullptr);
        derived->SetSlot(0, slotted);
        ResourceLockScope lock;
        ResourceReference::Resolve(direct);
        ResourceReference::Resolve(nested);
        EXPECT_EQ(direct.Entry(), redirected);
        EXPECT_EQ(nested.Entry(), redirected);
    }
    outer->ClearSlots();
    Release(derived);
    Release(slotted);
    Release(elsewhere);
}

TEST_F(ReferenceTest, ProvidersOfOneFinalClassAnswerAsARunAndMixedListsKeepSlotOrder)
{
    // R: a final class answering runs of its kind in one call; F: the plain fake (asked one by
    // one); H: a class of its own whose Find says "not here" although its table holds the name.
    // '|' puts the rest of the slots into a plain context nested in the last slot. Every case
    // must stop at the first slot (in order) whose Find answers, never probe past it nor around
    // H's own answer.
    struct RunProvider final : FakeProvider
    {
        RunFinder InOrderFinder() const override { return &FindRun; }
        static ResourceEntry* FindRun(ResourceProvider* const* providers, uint32_t count,
                                      const ResourceSymbolText& symbol, uint64_t hashes)
        {
            ++static_cast<RunProvider*>(providers[0])->runCalls;
            return FindRunOf<RunProvider>(providers, count, symbol, hashes);
        }
        int runCalls = 0;
    };
    struct HidingProvider : FakeProvider
    {
        ResourceEntry* Find(const ResourceSymbolText&, uint32_t, uint32_t) override
        {
            ++findCalls;
            return nullptr;
        }
    };
    struct Case
    {
        const char* kinds;
        const char* holds;  // per slot, in order: '1' where the table holds the name
        int answer;         // slot whose entry wins, -1 for none
        int runCalls;       // run finder calls of R providers in one resolve
    };
    const Case cases[] = {
        {"RRR", "001", 2, 1},  {"R|RR", "001", 2, 1}, {"RFR", "011", 1, 1}, {"RHR", "011", 2, 2},
        {"HRR", "110", 1, 1},  {"RR|F", "001", 2, 1}, {"RR", "00", -1, 1},  {"R|HR", "111", 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kinds);
        std::vector<FakeProvider*> providers;
        std::vector<RunProvider*> runs;
        std::vector<ResourceEntry*> entries;
        std::vector<ReferenceCtx*> contexts{new ReferenceCtx(uint32_t(std::strlen(c.kinds)))};
        uint32_t slot = 0;
        for (const char* k = c.kinds; *k; ++k)
        {
            if (*k == '|')
            {
                auto* nested = new ReferenceCtx(uint32_t(std::strlen(k + 1)));
                (*contexts.back())->SetSlot(slot, *nested);
                contexts.push_back(nested);
                slot = 0;
                continue;
            }
            FakeProvider* p;
            if (*k == 'R')
                runs.push_back(static_cast<RunProvider*>(p = new RunProvider));
            else
                p = *k == 'H' ? new HidingProvider : NewProvider();
            entries.push_back(c.holds[providers.size()] == '1' ? p->Add("rock", "tex") : nullptr);
            providers.push_back(p);
            (*contexts.back())->SetSlot(slot++, p);
        }
        {
            ResourceReference r(fStringA("Rock:tex"), *contexts.front());
            for (FakeProvider* p : providers)
                p->findCalls = 0;
            for (RunProvider* p : runs)
                p->runCalls = 0;
            ResourceLockScope lock;
            ResourceReference::Resolve(r);
            EXPECT_EQ(r.Entry(), c.answer < 0 ? ResourceNullEntry() : entries[size_t(c.answer)]);
            int asked = 0, runCalls = 0;
            for (FakeProvider* p : providers)
                asked += p->findCalls;
            for (RunProvider* p : runs)
                runCalls += p->runCalls;
            EXPECT_EQ(asked, c.answer < 0 ? int(providers.size()) : c.answer + 1);
            EXPECT_EQ(runCalls, c.runCalls);
        }
        for (ReferenceCtx* ctx : contexts)
            (*ctx)->ClearSlots();
        for (auto it = contexts.rbegin(); it != contexts.rend(); ++it)
            delete *it;
        for (FakeProvider* p : providers)
            Release(p);
    }
}

TEST_F(ReferenceTest, SetSlotOutOfRangeChangesNothing)
{
    ReferenceCtx ctx(2);
    FakeProvider* p = NewProvider();
    ctx->SetSlot(2, p);
    EXPECT_EQ(ctx->Slot(0), nullptr);
    EXPECT_EQ(ctx->Slot(1), nullptr);
    EXPECT_EQ(p->RefCount(), 1);
    EXPECT_EQ(p->HolderCount(), 0u);
    EXPECT_FALSE(ctx->IsDirty());
    Release(p);
}

TEST_F(ReferenceTest, AssignmentFromAReferenceWithAProviderJoinsItsListAndTarget)
{
    FakeProvider* p = NewProvider();
    ResourceEntry* e = p->Add("sign", "txt");
    ResourceReference source(fStringA("sign:txt"), p);
    ResourceReference target("sign:txt", SymbolHash("sign:txt"));
    EXPECT_EQ(target.Provider(), nullptr);
    EXPECT_FALSE(target.IsResolved());
    CountingListener listener;
    target.AddListener(&listener);
    target = source;
    EXPECT_EQ(target.Provider(), p);
    EXPECT_EQ(target.Entry(), e);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(p->AttachedReferenceCount(), 2u);
    // The provider going away moves both to the null entry and tells the listener.
    Release(p);
    EXPECT_FALSE(target.IsResolved());
    EXPECT_EQ(target.Provider(), nullptr);
    EXPECT_EQ(listener.calls, 2);
}

TEST_F(ReferenceTest, ReferencesWithListenersLeadTheirEntrysRing)
{
    FakeProvider* p = NewProvider();
    ResourceEntry* e = p->Add("bench", "mdl");
    ResourceReference a(fStringA("bench:mdl"), p);
    ResourceReference b(fStringA("bench:mdl"), p);
    ResourceReference c(fStringA("bench:mdl"), p);
    EXPECT_EQ(e->firstReference, &a);
    EXPECT_EQ(a.RingNext(), &b);
    EXPECT_EQ(b.RingNext(), &c);
    EXPECT_EQ(c.RingNext(), &a);

    CountingListener listener;
    c.AddListener(&listener);
    EXPECT_EQ(e->firstReference, &c);
    c.RemoveListener(&listener);
    EXPECT_EQ(e->firstReference, &a);
    EXPECT_EQ(b.RingNext(), &c);  // c queued behind the others again
    EXPECT_EQ(listener.Subject(), nullptr);

    c.AddListener(&listener);
    {
        ResourceReference d(fStringA("bench:mdl"), p);
        EXPECT_EQ(e->firstReference, &c);  // no listener: d joins the end of the ring
    }
    // A destroyed reference leaves the ring and detaches its listeners.
    CountingListener other;
    {
        ResourceReference d(fStringA("bench:mdl"), p);
        d.AddListener(&other);
        EXPECT_EQ(e->firstReference, &d);
    }
    EXPECT_EQ(other.Subject(), nullptr);
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(e->firstReference, &c);
    Release(p);
}

TEST_F(ReferenceTest, PartQueriesTakeOnlyProvidersThatHaveThePart)
{
    ReferenceCtx ctx(2);
    FakeProvider* p = NewProvider();
    ctx->SetSlot(0, p);
    const fStringA part("Level1");
    EXPECT_TRUE(ctx->IsPartLoaded(part));  // nobody has it
    EXPECT_FALSE(ctx->RequestPart(part, fStringA("me"), 0, -1.0f));
    EXPECT_FALSE(ctx->ReleasePart(part));
    EXPECT_FALSE(ctx->HasPart(part));
    p->hasPart = true;
    EXPECT_FALSE(ctx->IsPartLoaded(part));
    EXPECT_TRUE(ctx->RequestPart(part, fStringA("me"), 0, -1.0f));
    uint64_t cpu = 0, gpu = 0;
    EXPECT_EQ(ctx->GetMemoryUse(part, cpu, gpu), 0);  // the provider does not know (-1)
    Release(p);
}

namespace
{
// A provider that answers from a fixed table without allocating.
class TableProvider : public FakeProvider
{
public:
    ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash) override
    {
        const ResourceLowerSymbol lowered(symbol);
        const char* lowerSymbol = lowered.Text();
        for (auto& row : rows)
            if (row.hash == symbolHash && row.ext == extensionHash && std::strcmp(row.name, lowerSymbol) == 0)
                return &row.entry;
        return nullptr;
    }
    struct Row
    {
        const char* name;
        uint32_t hash, ext;
        ResourceEntry entry;
    } rows[3] = {{"a", ResourceHash("a"), ResourceHash("x"), {nullptr, 64, nullptr, nullptr, nullptr}},
                 {"b", ResourceHash("b"), ResourceHash("x"), {nullptr, 128, nullptr, nullptr, nullptr}},
                 {"c", ResourceHash("c"), ResourceHash("x"), {nullptr, 256, nullptr, nullptr, nullptr}}};
};
} // namespace

TEST_F(ReferenceTest, ResolvingAllocatesNothing)
{
    ReferenceCtx outer(2), inner(2);
    TableProvider* p = new TableProvider();
    inner->SetSlot(1, p);
    outer->SetSlot(1, inner);
    ResourceReference refs[] = {ResourceReference(fStringA("A:x"), outer), ResourceReference(fStringA("b:X"), outer),
                                ResourceReference(fStringA("missing:x"), outer)};
    fHeap* heap = fMemorySystem::Instance().DefaultHeap();
    const uint32_t before = heap->AllocationCount() + heap->SmallBlockAllocationCount();
    ResourceLockScope lock;
    for (int i = 0; i < 1000; ++i)
        for (ResourceReference& r : refs)
            ResourceReference::Resolve(r);
    EXPECT_EQ(heap->AllocationCount() + heap->SmallBlockAllocationCount(), before);
    EXPECT_EQ(refs[0].Data(), reinterpret_cast<void*>(64));
    EXPECT_EQ(refs[1].Data(), reinterpret_cast<void*>(128));
    EXPECT_FALSE(refs[2].IsResolved());
    Release(p);
}

TEST_F(ReferenceTest, AReferenceWithoutMemoryForItsLinksNeverResolvesNorTakesListeners)
{
    FakeProvider* p = NewProvider();
    ResourceEntry* e = p->Add("bench", "mdl");
    const fStringA name("bench:mdl");
    ResourceReference held(name, p);
    ASSERT_EQ(held.Entry(), e);

    // A heap with nothing left to give.
    fHeap full(1 << 16, nullptr, fRegionAllocator::kFlagVirtual | fRegionAllocator::kFlagNoGrowth);
    std::vector<void*> blocks;
    fPushHeap(&full);
    for (size_t size : {4096, 256, 16})
        while (void* block = blocks.size() < 8192 ? MemAllocAligned(16, size) : nullptr)
            blocks.push_back(block);
    ASSERT_LT(blocks.size(), 8192u);
    {
        ResourceReference starved(name, p);
        fPopHeap();
        EXPECT_FALSE(starved.IsResolved());
        EXPECT_EQ(starved.Provider(), nullptr);
        EXPECT_EQ(starved.RingNext(), &starved);
        EXPECT_EQ(p->AttachedReferenceCount(), 1u);
        CountingListener listener;
        starved.AddListener(&listener);
        EXPECT_EQ(listener.Subject(), nullptr);
        {
            ResourceLockScope lock;
            ResourceReference::Resolve(starved);
        }
        starved = held;  // takes the name, but no provider and no ring
        EXPECT_FALSE(starved.IsResolved());
        EXPECT_EQ(starved.Provider(), nullptr);
        EXPECT_EQ(e->firstReference, &held);
        EXPECT_EQ(held.RingNext(), &held);
        EXPECT_EQ(listener.calls, 0);
    }
    for (void* block : blocks)
        MemFree(block);
    EXPECT_EQ(p->AttachedReferenceCount(), 1u);
    Release(p);
}
