// Content organisation over packed archives written by the archive writer: a content root with
// Content, Content2 and Content10, early and main groups, pending packs, an archive shared by two
// overlay stacks, and translations hiding archived texts. Every text names the archive it is in.
#include "ContentTestSupport.h"

#include "kestro/src/core/content/ContentFolderManager.h"
#include "kestro/src/core/content/OverlayManager.h"
#include "kestro/src/core/content/OverlayStack.h"
#include "kestro/src/core/content/TranslationTable.h"
#include "kestro/src/core/resource/TextResourceType.h"
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"

#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace Resource;

namespace
{
using Texts = std::vector<std::pair<std::string, std::string>>;

const char* const kLoc = "Localised/English/UnitedKingdom/loc";

// Stands for a pack whose folders are the given paths, one content index for each. GetContentPath
// doesn't check its index, which must be below ContentCount.
class PathPack : public PackDescriptor
{
public:
    PathPack(uint32_t id, std::vector<std::string> paths) : m_id(id), m_paths(std::move(paths)) {}
    uint32_t ContentCount() override { return uint32_t(m_paths.size()); }
    bool IsAvailable() override { return true; }
    bool HasContent(uint32_t) override { return true; }
    fStringA GetContentPath(uint32_t index) override { return fStringA(m_paths[index].c_str()); }
    uint32_t GetId() override { return m_id; }
    void OnContentFolderCreated(ContentFolder*) override {}

private:
    uint32_t m_id;
    std::vector<std::string> m_paths;
};

class HeardListener : public ContentListener
{
public:
    void OnContentLoaded() override { ++heard; }
    int heard = 0;
};

class CountingArchiveListener : public ArchiveListener
{
public:
    void OnArchiveLoaded(ResourceArchiveHandle*) override { ++loaded; }
    void OnArchiveUnloaded(ResourceArchiveHandle*) override { ++unloaded; }
    void OnArchiveReleased(ResourceArchiveHandle*) override { ++released; }
    int loaded = 0, unloaded = 0, released = 0;
};

class FixedLanguage : public LanguageSource
{
public:
    LanguageId GetLanguageId() const override { return 0; }
    LocaleId GetLocaleId() const override { return 41; }
};

class ContentOnPackedArchivesTest : public ContentFixture
{
protected:
    // Has to be set here, before SetUp runs: the base SetUp reads it when it picks the archive
    // factory.
    ContentOnPackedArchivesTest() { packedArchives = true; }
    void SetUp() override
    {
        ContentFixture::SetUp();
        // Comes after the base SetUp, which brings up the resource system, and is undone before
        // the base TearDown lets that go.
        TextResourceType::Register();
        source = new ArchiveSource();
        game = new TestContext(3);
    }
    void TearDown() override
    {
        // Tests that end the manager themselves must set the pointer to null, or it would be
        // deleted twice.
        if (manager)
        {
            manager->Unload();
            delete manager;
        }
        // The manager was built on the context and started with the source, so both are deleted
        // only after it.
        delete game;
        delete source;
        TextResourceType::Unregister();
        ContentFixture::TearDown();
    }

    // Content, Content2 and Content10 with Init, the English Loc group and Main each; AudioInit
    // (one pack only) in Content and Content2. "pack" is everywhere, "lower" everywhere but in
    // Content10, "base" only in Content's Init, "sound" in AudioInit, "greeting" in Loc and
    // "level" in Main.
    void WriteContentRoot()
    {
        for (const std::string folder : {"Content", "Content2", "Content10"})
        {
            const std::string id = Lower(folder);
            const bool ten = folder == "Content10";
            // Takes the texts by value and adds the marks that name the archive. For Content2's
            // Loc group the result is greeting, pack and lower, all with the text "content2/loc";
            // for Content10 lower is left out.
            auto group = [&](const std::string& name, Texts texts) {
                texts.push_back({"pack", id + "/" + name});
                if (!ten)
                    texts.push_back({"lower", id + "/" + name});
                return texts;
            };
            WriteTextGroup(folder, "init", group("init", folder == "Content" ? Texts{{"base", "content/init"}} : Texts{}));
            WriteTextGroup(folder, kLoc, group("loc", {{"greeting", id + "/loc"}}));
            WriteTextGroup(folder, "main", group("main", {{"level", id + "/main"}}));
            // AudioInit is written without the helper, so "sound" is the only text in it.
            if (!ten)
                WriteTextGroup(folder, "audioinit", {{"sound", id + "/audioinit"}});
        }
    }
    void Start(const LanguagePackEntry* entry = nullptr)
    {
        manager = new ContentFolderManager(*game);
        // The second entry is the fallback language. The manager keeps pointers to the entries, so
        // they have to live as long as it does.
        manager->Start(entry ? entry : &english, &english, source);
        // Joining makes sure the search for folders has ended before a test looks at the slots.
        manager->JoinEnumerationThread();
    }
    // What the application does once per frame after the resource step.
    void Frame()
    {
        source->Manager()->Update();
        manager->Update();
        // Clearing the event after the listeners are told keeps the next frame from telling them
        // again.
        if (manager->ContentLoadedEvent())
        {
            manager->NotifyContentListeners();
            manager->ClearContentLoadedEvent();
        }
    }
    static std::string Lower(std::string s)
    {
        for (char& c : s)
            c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return s;
    }
    // The text a provider serves for "symbol:txt", "<none>" when it has none.
    static std::string Text(ResourceProvider* provider, const std::string& symbol)
    {
        const fStringA name((symbol + ":txt").c_str());
        // The lock is held until the text has been copied into the string, so no eviction made
        // under the lock can come in between.
        ResourceLockScope lock;
        ResourceEntry* e = LookupInProvider(provider, name, SymbolHash(name));
        return e ? TextOf(e) : "<none>";
    }
    static std::string TextOf(const ResourceEntry* e) { return ArchivedText(e); }
    std::string Slots() const { return SlotNames(manager->GetContext()); }
    // Every overlay of the content stack is a loaded packed archive.
    void ExpectEverySlotLoadedFromDisk() const
    {
        ResourceContext* context = manager->GetContext();
        // Stops at the first empty slot and would pass with none filled, so the callers also
        // compare the slot names.
        for (uint32_t i = 0; i < context->SlotCount() && context->Slot(i); ++i)
        {
            auto* handle = static_cast<ResourceArchiveHandle*>(context->Slot(i));
            EXPECT_EQ(ArchiveLoadState(handle), 2) << SlotName(context, i);
            // The cast fails for the text-file TestArchive, which proves that real packed files
            // were opened.
            EXPECT_NE(dynamic_cast<ResourcePackedArchive*>(handle->Archive()), nullptr) << SlotName(context, i);
        }
    }

    LanguagePackEntry english{"English_UK", "English", "UnitedKingdom"};
    LanguagePackEntry german{"German_DE", "German", "Germany"};
    ArchiveSource* source = nullptr;
    TestContext* game = nullptr;
    ContentFolderManager* manager = nullptr;
};

// Packs go by falling number, 10, 2, 0, not by name. Within a pack Init comes first, then
// AudioInit and Loc. Content has an AudioInit too, but the group is loaded from one pack only, the
// highest that has it, so it appears once and the list has seven slots rather than eight.
const char* const kEarlySlots = "content10\\init,content10\\localised\\english\\unitedkingdom\\loc,"
                                "content2\\init,content2\\audioinit,content2\\localised\\english\\unitedkingdom\\loc,"
                                "content\\init,content\\localised\\english\\unitedkingdom\\loc";
// Starts with a comma so that it can follow the early slots directly; with it there are ten slots.
const char* const kMainSlots = ",content10\\main,content2\\main,content\\main";

struct Served
{
    const char* symbol;
    const char* text;
};
}  // namespace

TEST_F(ContentOnPackedArchivesTest, EarlyGroupsLoadAtStartInPackOrderAndTheHigherPackWins)
{
    WriteContentRoot();
    Start();
    fArray<uint32_t> numbers;
    manager->GetAvailablePacks(numbers);
    ASSERT_EQ(numbers.Count(), 3u);
    EXPECT_EQ(numbers[0], 10u);
    EXPECT_EQ(numbers[1], 2u);
    EXPECT_EQ(numbers[2], 0u);
    EXPECT_EQ(Slots(), kEarlySlots);
    ExpectEverySlotLoadedFromDisk();

    const Served served[] = {
        {"pack", "content10/init"},      // the highest pack's first early group
        {"lower", "content2/init"},      // Content10 lacks it: the next pack serves it
        {"base", "content/init"},        // only the lowest pack has it
        {"greeting", "content10/loc"},   // the Loc groups come after each pack's Init
        {"sound", "content2/audioinit"}, // one pack only: the highest that has it
        {"level", "<none>"},             // Main waits for the request
    };
    for (const Served& s : served)
        EXPECT_EQ(Text(manager->GetContext(), s.symbol), s.text) << s.symbol;
    // Upper case on purpose: names are matched without regard to case.
    ResourceReference reference(fStringA("PACK:txt"), manager->GetContext());
    EXPECT_EQ(TextOf(reference.Entry()), "content10/init");

    Frame();
    EXPECT_FALSE(manager->IsContentLoaded());
}

TEST_F(ContentOnPackedArchivesTest, MainContentLoadsOnRequestAndTheEventFiresOnceItHasLoaded)
{
    WriteContentRoot();
    Start();
    // Installed after Start, so the early groups are already loaded and only the main groups are
    // spread over frames.
    ASSERT_TRUE(ResourceManager::Get()->InstallTaskSystemScheduler());  // loads finish in frames
    HeardListener listener;
    manager->AddContentListener(&listener);

    manager->RequestMainContent(false);
    // The slots are filled at the request, before the archives have loaded; until then a lookup
    // finds nothing in them, as "level" shows.
    EXPECT_EQ(Slots(), std::string(kEarlySlots) + kMainSlots);
    Frame();
    EXPECT_FALSE(manager->IsContentLoaded());
    EXPECT_EQ(listener.heard, 0);
    EXPECT_EQ(Text(manager->GetContext(), "level"), "<none>");

    RunFramesUntilIdle();
    EXPECT_EQ(listener.heard, 0);  // the event waits for the update
    Frame();
    EXPECT_TRUE(manager->IsContentLoaded());
    EXPECT_EQ(listener.heard, 1);
    Frame();
    EXPECT_EQ(listener.heard, 1);
    ExpectEverySlotLoadedFromDisk();

    const Served served[] = {
        {"level", "content10/main"},
        {"pack", "content10/init"},  // early groups stay in front of the main groups
        {"lower", "content2/init"},
    };
    for (const Served& s : served)
        EXPECT_EQ(Text(manager->GetContext(), s.symbol), s.text) << s.symbol;
    // The listener lives on the stack and the manager until TearDown, so it has to be taken off
    // first.
    manager->RemoveContentListener(&listener);
}

TEST_F(ContentOnPackedArchivesTest, ContentUnloadedWhileMainGroupsStillLoadReleasesEveryArchive)
{
    WriteContentRoot();
    ASSERT_TRUE(ResourceManager::Get()->InstallTaskSystemScheduler());
    CountingArchiveListener listener;
    source->AddArchiveListener(&listener);
    // Unloading after 0, 1, 2 or 4 frames meets the main archives queued, opening, reading or
    // linking, depending also on the file threads: every case must end with nothing held.
    for (int frames : {0, 1, 2, 4})
    {
        listener.released = 0;
        Start();
        // Even with the scheduler installed, Start returns only when the early groups can serve
        // their texts.
        ASSERT_EQ(Text(manager->GetContext(), "pack"), "content10/init") << frames;
        source->Manager()->Update();
        manager->RequestMainContent(false);
        RunFrames(frames);
        manager->Unload();
        delete manager;
        manager = nullptr;
        // Unloading is finished by the loader in later frames, so both registries are looked at
        // only once it is idle.
        RunFramesUntilIdle();
        EXPECT_EQ(source->Manager()->RegistrySize(), 0u) << frames;
        EXPECT_EQ(ResourceArchiveRegistrySize(), 0u) << frames;
        // Releases are reported at Update. Ten are due in each round: seven early archives and
        // three main ones, even where the main ones never finished loading.
        source->Manager()->Update();
        EXPECT_EQ(listener.released, 10) << frames;
    }
    source->RemoveArchiveListener(&listener);
}

TEST_F(ContentOnPackedArchivesTest, PendingPacksArePlacedByTheirNumbers)
{
    WriteContentRoot();
    Start();
    manager->RequestMainContent(true);
    Frame();
    ASSERT_TRUE(manager->IsContentLoaded());

    MakeDirectory("dlc");
    const std::pair<std::string, Texts> groups[] = {
        {"Content5/init", {{"pack", "content5/init"}, {"lower", "content5/init"}}},
        {"Content5/main", {{"level", "content5/main"}, {"lower", "content5/main"}}},
        {"Content20/init", {{"pack", "content20/init"}}},
        {"Content1/init", {{"base", "content1/init"}}},
    };
    for (const auto& [group, texts] : groups)
    {
        // Makes the folder part, "dlc/Content5" for "Content5/init". Content5 comes up twice;
        // making it again does no harm.
        MakeDirectory("dlc/" + group.substr(0, group.find('/')));
        WriteTextArchive(Native("dlc/" + group), texts);
    }
    manager->AddPendingPack(new PathPack(5, {"dlc\\Content5\\"}));
    // One pack may bring folders from both ends of the order: 20 goes to the front and 1 just
    // above Content, by folder number and not by the pack's id. The path may come with or without
    // its last separator.
    manager->AddPendingPack(new PathPack(6, {"dlc\\Content20", "dlc\\Content1"}));
    manager->LoadPendingDLC();
    Frame();
    EXPECT_FALSE(manager->IsPendingDLC());

    fArray<uint32_t> numbers;
    manager->GetAvailablePacks(numbers);
    ASSERT_EQ(numbers.Count(), 6u);
    const uint32_t order[] = {20, 10, 5, 2, 1, 0};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(numbers[i], order[i]);
    // A pending pack's groups stay together: content5\main comes right after content5\init instead
    // of joining the main groups at the end. That is why "level" is served by Content5 although
    // Content10 has the higher number, while "lower" comes from Content5's Init, ahead of its Main
    // and of Content2.
    EXPECT_EQ(Slots(), "dlc\\content20\\init,"
                       "content10\\init,content10\\localised\\english\\unitedkingdom\\loc,"
                       "dlc\\content5\\init,dlc\\content5\\main,"
                       "content2\\init,content2\\audioinit,content2\\localised\\english\\unitedkingdom\\loc,"
                       "dlc\\content1\\init,"
                       "content\\init,content\\localised\\english\\unitedkingdom\\loc" +
                           std::string(kMainSlots));
    ExpectEverySlotLoadedFromDisk();
    EXPECT_TRUE(manager->IsContentLoaded());

    const Served served[] = {
        {"pack", "content20/init"},   // the new highest pack overrides everything
        {"lower", "content5/init"},   // between Content10 and Content2
        {"level", "content5/main"},   // a pack's main group comes with its early ones
        {"base", "content1/init"},    // above Content alone
        {"greeting", "content10/loc"},
    };
    for (const Served& s : served)
        EXPECT_EQ(Text(manager->GetContext(), s.symbol), s.text) << s.symbol;
}

TEST_F(ContentOnPackedArchivesTest, ArchiveSharedByTwoStacksIsReleasedWhenBothLetGo)
{
    WriteContentRoot();
    CountingArchiveListener listener;
    source->AddArchiveListener(&listener);
    Start();
    EXPECT_EQ(listener.loaded, 0);  // listeners hear of changes only at update
    source->Manager()->Update();
    EXPECT_EQ(listener.loaded, 7);

    // Folders are held in slot order, 10, 2, 0, so index 1 is Content2.
    const fStringA shared = manager->Folder(1)->GroupArchiveName(ContentGroupInit);
    ASSERT_STREQ(shared.CStr(), "win64\\ovldata\\content2\\init");
    // Built on the same parent context as the content stack, since a shared archive is looked up
    // by name and context together.
    auto* other = new OverlayStack(4, *game, source);
    ResourceManager::Get()->BeginBatch();
    ASSERT_NE(other->AddOverlay(shared, AtBack, 0), OverlayStack::kNoOverlay);
    other->Apply(true);
    SharedArchive* record = source->Manager()->FindShared(shared.CStr(), *game);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->HandleCount(), 2u);
    ResourceArchiveHandle* archive = record->Archive();
    EXPECT_EQ(other->Context()->Slot(0), archive);
    EXPECT_EQ(manager->GetContext()->Slot(2), archive);
    ResourceReference lower(fStringA("lower:txt"), other->Context());
    ASSERT_TRUE(lower.IsResolved());
    // Kept to prove later that the entry is the same object, not one loaded again.
    ResourceEntry* entry = lower.Entry();
    EXPECT_EQ(TextOf(entry), "content2/init");
    source->Manager()->Update();
    EXPECT_EQ(listener.loaded, 7);  // the second holder changed nothing

    // The content stack lets go: the shared archive stays loaded for the other stack.
    manager->Unload();
    delete manager;
    manager = nullptr;
    RunFramesUntilIdle();
    source->Manager()->Update();
    EXPECT_EQ(listener.released, 6);
    EXPECT_EQ(source->Manager()->RegistrySize(), 1u);
    EXPECT_EQ(record->HandleCount(), 1u);
    EXPECT_EQ(ArchiveLoadState(archive), 2);
    EXPECT_EQ(ResourceArchiveRegistrySize(), 1u);
    EXPECT_EQ(lower.Entry(), entry);
    EXPECT_EQ(TextOf(lower.Entry()), "content2/init");
    EXPECT_EQ(Text(other->Context(), "pack"), "content2/init");

    // The other stack lets go: the archive is unloaded and its handle goes.
    delete other;
    RunFramesUntilIdle();
    // The reference loses its entry when the archive goes, instead of keeping a pointer to freed
    // memory. The record is looked up afresh and the old pointer no longer used, since its last
    // holder is gone.
    EXPECT_FALSE(lower.IsResolved());
    EXPECT_EQ(source->Manager()->FindShared(shared.CStr(), *game), nullptr);
    EXPECT_EQ(source->Manager()->RegistrySize(), 0u);
    EXPECT_EQ(ResourceArchiveRegistrySize(), 0u);
    source->Manager()->Update();
    EXPECT_EQ(listener.released, 7);
    source->RemoveArchiveListener(&listener);
}

TEST_F(ContentOnPackedArchivesTest, TranslationFileOverridesATextServedFromAnArchive)
{
    WriteContentRoot();
    Start();
    FixedLanguage language;
    auto* table = new TranslationTable(&language);
    {
        // Both slots change in one batch: the table in front in slot 0, the archives behind it in
        // slot 2. The lower slot is asked first, which lets a translation hide an archived text.
        ResourceBatch batch;
        (*game)->SetSlot(0, table);
        (*game)->SetSlot(2, manager->GetContext());
    }
    ResourceReference greeting(fStringA("greeting:txt"), *game);
    ResourceReference pack(fStringA("pack:txt"), *game);
    ASSERT_TRUE(greeting.IsResolved());
    EXPECT_EQ(TextOf(greeting.Entry()), "content10/loc");
    ResourceArchive* archived = greeting.Entry()->archive;
    EXPECT_NE(dynamic_cast<ResourcePackedArchive*>(archived), nullptr);

    std::ofstream(Native("texts-translation.xml"), std::ios::binary)
        << "<localisation><translation><entry key=\"Greeting\" translation=\"Hello there\"/>"
           "</translation></localisation>";
    ASSERT_TRUE(table->LoadFile(fStringA("texts-translation.xml")));
    {
        ResourceLockScope lock;
        // Both references already point at archive entries, so they are resolved again, under the
        // lock, to let the table have its say. The key "Greeting" matches the symbol "greeting" in
        // spite of its case.
        ResourceReference::Resolve(greeting);
        ResourceReference::Resolve(pack);
    }
    EXPECT_EQ(greeting.Entry()->archive, table->ArchiveFace());
    EXPECT_EQ(TextOf(greeting.Entry()), "Hello there");
    EXPECT_EQ(TextOf(pack.Entry()), "content10/init");  // untranslated texts stay archived

    // Without the table the archived text is served again.
    {
        ResourceBatch batch;
        (*game)->SetSlot(0, nullptr);
        // Release comes after the slot is cleared, so the context never points at a table that has
        // gone.
        Release(table);
    }
    ASSERT_TRUE(greeting.IsResolved());
    EXPECT_EQ(greeting.Entry()->archive, archived);
    EXPECT_EQ(TextOf(greeting.Entry()), "content10/loc");
    {
        // TearDown deletes the manager before the game context, which must not keep the manager's
        // context in a slot.
        ResourceBatch batch;
        (*game)->SetSlot(2, nullptr);
    }
}

TEST_F(ContentOnPackedArchivesTest, MissingLanguageFallsBackAndLocTextsFollowTheLanguage)
{
    WriteContentRoot();
    Start(&german);  // no German Loc group anywhere
    // English is taken as a whole: the manager reports the fallback entry itself, and the slots
    // are those of a plain English start.
    EXPECT_EQ(manager->GetLanguageEntry(), &english);
    EXPECT_EQ(Slots(), kEarlySlots);
    EXPECT_EQ(Text(manager->GetContext(), "greeting"), "content10/loc");

    manager->Unload();
    delete manager;
    manager = nullptr;
    // Written between the two runs, as Start looks for the groups on disk. One German Loc group in
    // one pack is enough to keep German.
    WriteTextGroup("Content2", "Localised/German/Germany/loc", {{"greeting", "content2/german"}});
    Start(&german);
    EXPECT_EQ(manager->GetLanguageEntry(), &german);
    // Content10 and Content now have no Loc slot: the English texts aren't mixed in where a pack
    // lacks the German ones.
    EXPECT_EQ(Slots(), "content10\\init,content2\\init,content2\\audioinit,"
                       "content2\\localised\\german\\germany\\loc,content\\init");
    ExpectEverySlotLoadedFromDisk();
    EXPECT_EQ(Text(manager->GetContext(), "greeting"), "content2/german");
}
