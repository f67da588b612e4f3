// Linked archives and external references: dependent opens in one request, lookups through
// linked archives, reference slots, shared names and the bind-to-own-handle flag.
#include "ArchiveTestSupport.h"

#include <cstring>

namespace
{
using LinkingTest = ArchiveTest;

// Checks how one archive reaches data held by another, by lookups through its links and by 8-byte
// slots that receive target addresses during loading. The tests write the archives described by
// BaseDesc and TopDesc, load them against a ResourceContext and read the slots back from top's
// block 1. What a slot holds depends on which archives sit in the context and on bindOwnNames.
// LinkingContext owns one reference to the context and releases it at scope end, so tests that
// fill slot 0 empty it before that.
struct LinkingContext
{
    explicit LinkingContext(uint32_t n) : c(new ResourceContext(n)) {}
    ~LinkingContext() { Release(c); }
    operator ResourceContext*() const { return c; }
    ResourceContext* operator->() const { return c; }
    ResourceContext* c;
};

ArchiveWriter::ArchiveDesc BaseDesc()
{
    ArchiveWriter::ArchiveDesc s;
    s.types.push_back({"Test", "Blob", "blob", 1});
    // Top has an "own" as well, with different text, so a test can tell from the bytes which
    // archive answered. The links below map entry 0 to block 0, 1 to 1 and 2 to 2, each at offset
    // 0.
    s.entries = {{"shared", 0}, {":glob", 0}, {"own", 0}};
    ArchiveWriter::PartDesc main;
    main.name = "main";
    main.blocks.push_back({Bytes("base shared"), 16, 0, {}});
    main.blocks.push_back({Bytes("base global"), 16, 1, {}});
    main.blocks.push_back({Bytes("base own!!"), 16, 2, {}});
    main.links = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}};
    s.parts.push_back(main);
    return s;
}

// "top" links "base" and refers to base's resources and to its own "own".
ArchiveWriter::ArchiveDesc TopDesc(bool bindOwn)
{
    ArchiveWriter::ArchiveDesc s;
    s.types.push_back({"Test", "Blob", "blob", 1, true});  // resolved by name
    s.entries = {{"own", 0}};
    s.bindOwnNames = bindOwn;
    s.linkedArchives = {"base"};
    ArchiveWriter::PartDesc main;
    main.name = "main";
    main.blocks.push_back({Bytes("top own!!!"), 16, 0, {}});
    // This block only holds reference slots. No entry links to it, so the tests reach it by its
    // index through BlockAddress.
    main.blocks.push_back({Zeros(40), 16, 0, {}});
    main.links = {{0, 0, 0}};
    s.parts.push_back(main);
    // The last two numbers are the block and the offset of the slot. Slots at 0, 8, 16 and 24 fit
    // the 40 bytes; the one at 36 would end at 44. Bytes 32 to 39 belong to no valid slot, so a
    // partial write at 36 would show up there.
    s.references = {{"shared:blob", 0, 1, 0}, {":glob:blob", 0, 1, 8}, {"own:blob", 0, 1, 16},
                    {"missing:blob", 0, 1, 24}, {"shared:blob", 0, 1, 36}};  // the last slot runs past the block
    return s;
}
} // namespace

class LinkingBothSchedulers : public ArchiveTest, public ::testing::WithParamInterface<bool>
{
protected:
    // GoogleTest constructs the fixture before it calls SetUp, and GetParam is already valid here,
    // so the choice is in place before the set-up runs.
    LinkingBothSchedulers() { taskScheduler = GetParam(); }
};

TEST_P(LinkingBothSchedulers, LinkedArchiveOpensWithItsDependentAndReferencesReadTheirTargets)
{
    Write("base", BaseDesc());
    Write("top", TopDesc(false));
    LinkingContext ctx(1);
    ResourceArchiveHandle* top = AcquireArchiveHandle(fStringA("\\Scratch\\top"), ctx);
    // The handle goes into the context before the load is requested, because without bindOwnNames
    // the references are looked up in the context and not in the loading archive.
    ctx->SetSlot(0, top);
    RequestLoad(top, nullptr, -1.0f);
    Settle();
    ASSERT_EQ(ArchiveLoadState(top), 2);
    // The test never requests base itself; it is present and loaded because top links it.
    ResourceArchiveHandle* base = FindArchiveHandle(CanonicalArchiveName(fStringA("\\Scratch\\base")), ctx);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(ArchiveLoadState(base), 2);
    EXPECT_GT(top->DepthOf(base), top->DepthOf(top)) << "the linked archive lies one level below";

    // Top has no "shared" entry, so this pointer comes from base. The first slot must hold exactly
    // this address, which shows that a reference points at the target's bytes and not at a copy.
    auto* shared = static_cast<uint8_t*>(Data(top, "shared"));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(std::memcmp(shared, "base shared", 11), 0);
    EXPECT_EQ(std::memcmp(Data(top, "own"), "top own!!!", 10), 0) << "the archive's own entry comes first";

    ResourcePackedArchive* a = Archive(top);
    uint8_t* slots = a->BlockAddress(1, 0, 40);
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(ReadU64(slots), uint64_t(reinterpret_cast<uintptr_t>(shared)));
    EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(ReadU64(slots + 8)), "base global", 11), 0)
        << "a ':' name resolves through the shared name";
    // Both archives hold "own"; top, which sits in the context, answers before the base it links.
    EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(ReadU64(slots + 16)), "top own!!!", 10), 0);
    // A name that nothing holds leaves its slot null and does not fail the load.
    EXPECT_EQ(ReadU64(slots + 24), 0u);
    EXPECT_EQ(ReadU64(slots + 32), 0u) << "a slot that does not fit its block is never written";

    // The context lets go of top first, so that the unload really ends its use and base can go
    // with it.
    ctx->SetSlot(0, nullptr);
    Unload(top);
    EXPECT_EQ(FindArchiveHandle(CanonicalArchiveName(fStringA("\\Scratch\\base")), ctx), nullptr)
        << "the dependent archive went with its last request";
}

// The lambda turns the bool into the suffix of the test name, so a failure shows which scheduler
// it ran under.
INSTANTIATE_TEST_SUITE_P(Schedulers, LinkingBothSchedulers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TaskSystem" : "Direct"; });

TEST_F(LinkingTest, OwnNamesBindToTheArchiveHandleOnlyWithTheFlag)
{
    Write("base", BaseDesc());
    for (bool bindOwn : {false, true})
    {
        const std::string name = bindOwn ? "top_own" : "top";
        Write(name, TopDesc(bindOwn));
        LinkingContext ctx(1);  // the top archive is not in its own context
        ResourceArchiveHandle* top = Load(name, ctx);
        ASSERT_EQ(ArchiveLoadState(top), 2);
        uint8_t* slots = Archive(top)->BlockAddress(1, 0, 40);
        ASSERT_NE(slots, nullptr);
        // The context holds nothing: only names the archive (or its linked archives) holds bind
        // to its own handle, and only with the flag.
        if (bindOwn)
        {
            // The flag covers linked archives too: "own" is found in top itself, "shared" in base.
            EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(ReadU64(slots + 16)), "top own!!!", 10), 0);
            EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(ReadU64(slots)), "base shared", 11), 0);
        }
        else
        {
            // The same names stay null without the flag, since they are looked up in a context
            // with nothing in slot 0.
            EXPECT_EQ(ReadU64(slots + 16), 0u);
            EXPECT_EQ(ReadU64(slots), 0u);
        }
        // Neither archive holds "missing", so the flag makes no difference to this slot.
        EXPECT_EQ(ReadU64(slots + 24), 0u);
        Unload(top);
    }
}

TEST_F(LinkingTest, ReferencesResolveInAContextThatDoesNotHoldTheArchive)
{
    Write("base", BaseDesc());
    ArchiveWriter::ArchiveDesc alone = TopDesc(false);
    // With the link removed, the context is the only way from this archive to base.
    alone.linkedArchives.clear();
    Write("alone", alone);
    LinkingContext ctx(1);
    ResourceArchiveHandle* base = Load("base", ctx);
    // Base has to be loaded and in slot 0 before "alone" is requested, so its names can be found
    // when the main part of "alone" becomes active.
    ctx->SetSlot(0, base);
    Settle();
    // "alone" resolves its references in ctx, which holds base but not alone itself; nothing
    // changes in ctx while alone loads.
    ResourceArchiveHandle* top = Load("alone", ctx);
    ASSERT_EQ(ArchiveLoadState(top), 2);
    uint8_t* slots = Archive(top)->BlockAddress(1, 0, 40);
    ASSERT_NE(slots, nullptr);
    ASSERT_NE(ReadU64(slots), 0u) << "bound when the main part became active";
    EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(ReadU64(slots)), "base shared", 11), 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(ReadU64(slots + 8)), "base global", 11), 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(ReadU64(slots + 16)), "base own!!", 10), 0)
        << "without the flag even a name the archive holds is looked up in ctx";
    // The referring archive goes first, because its slots hold addresses inside base's blocks.
    Unload(top);
    ctx->SetSlot(0, nullptr);
    Unload(base);
}

TEST_F(LinkingTest, AMissingLinkedArchiveFailsAloneAndTheLookupFallsBack)
{
    Write("top", TopDesc(false));  // no "base" written
    LinkingContext ctx(1);
    ResourceArchiveHandle* top = AcquireArchiveHandle(fStringA("\\Scratch\\top"), ctx);
    ctx->SetSlot(0, top);
    RequestLoad(top, nullptr, -1.0f);
    Settle();
    EXPECT_EQ(ArchiveLoadState(top), 2);
    ResourceArchiveHandle* base = FindArchiveHandle(CanonicalArchiveName(fStringA("\\Scratch\\base")), ctx);
    ASSERT_NE(base, nullptr);
    // The failed link keeps a handle in state -1 that can be found by name, while top itself
    // reaches state 2.
    EXPECT_EQ(ArchiveLoadState(base), -1);
    // A lookup passes over the failed archive: "shared" existed only there and gives null, "own"
    // comes from top.
    EXPECT_EQ(Data(top, "shared"), nullptr);
    EXPECT_NE(Data(top, "own"), nullptr);
    ctx->SetSlot(0, nullptr);
    Unload(top);
}

TEST_F(LinkingTest, ArchivesLinkedInACycleAnswerLookupsAndGoAtShutdown)
{
    ArchiveWriter::ArchiveDesc a = BaseDesc(), b = BaseDesc(), self = BaseDesc();
    a.linkedArchives = {"cb"};
    b.linkedArchives = {"ca"};
    self.linkedArchives = {"self"};
    // Renaming the entry makes cb distinguishable from ca, which otherwise has the same contents.
    b.entries[0].name = "only_b";
    Write("ca", a);
    Write("cb", b);
    Write("self", self);
    LinkingContext ctx(1);
    for (const char* name : {"ca", "self"})
    {
        ResourceArchiveHandle* h = Load(name, ctx);
        ASSERT_EQ(ArchiveLoadState(h), 2) << name;
        // Names that no archive holds force a search to visit every link before giving up. In ca
        // -> cb -> ca, or self -> self, it must notice archives already visited or it would never
        // return.
        EXPECT_EQ(Data(h, "missing"), nullptr);
        EXPECT_FALSE(h->HasPart(fStringA("nothing")));
        EXPECT_FALSE(h->IsPartLoaded(fStringA("nothing")));
        uint64_t cpu = 0, gpu = 0;
        // The results of this call and of DepthOf(nullptr) below are not checked; what matters is
        // that both return despite the cycle.
        h->GetMemoryUse(fStringA("nothing"), cpu, gpu);
        class Count : public ResourceEnumerator
        {
        public:
            void VisitResource(const char*, const char*, void*, ResourceTypeDesc*) override { ++n; }
            int n = 0;
        } count;
        h->EnumerateResources(count, fStringA());
        EXPECT_GT(count.n, 0);
        h->DepthOf(nullptr);
        RequestUnload(h);
        Settle();
        Release(h);
    }
    // The loop has already dropped its own request for ca, yet cb still answers, because each of
    // the two is requested by the other.
    EXPECT_NE(Data(FindArchiveHandle(CanonicalArchiveName(fStringA("\\Scratch\\cb")), ctx), "only_b"), nullptr)
        << "the cycle keeps itself requested; the resource system's stop unloads it";
}
