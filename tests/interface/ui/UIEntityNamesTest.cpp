// A world's entity names for movies over a text archive: numbered names per key, literal names,
// records kept for subscribers after their component goes (or before their name comes), and the
// entity text movies give.
#include "core/resource/archive/ArchiveTestSupport.h"
#include "interface/movies/UIGameInterface.h"
#include "interface/ui/UIEntityNameComponentManager.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/TextResourceType.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "tools/kestro_archive/InterfaceRecordWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kestro::UserInterface;

namespace
{
// Text whose CStr() is null is read as empty, so an unset name compares equal to "". The returned
// std::string is a copy, which outlives the temporary fStringA.
std::string Narrow(const fStringW& text)
{
    return fStringA::FromWide(text.CStr() ? text.CStr() : u"").CStr();
}

// The tests tell subscribers apart by address alone. These two point at no object, so code that
// receives them may compare or store them but must not dereference them.
const void* const kSubscriberA = reinterpret_cast<const void*>(0x1000);
const void* const kSubscriberB = reinterpret_cast<const void*>(0x2000);

class EntityNamesForMovies : public ArchiveTest
{
protected:
    // The base fixture comes first because Write and Load rely on it. The text type is registered
    // before the archive that holds texts is loaded. Only two keys get a text, so any other key
    // stands for a missing one.
    void SetUp() override
    {
        ArchiveTest::SetUp();
        SymbolTable::CreateGlobal();
        TextResourceType::Register();
        root = new ResourceContext(1);
        ArchiveWriter::ArchiveDesc desc;
        ArchiveWriter::PartDesc main;
        main.name = "main";
        ArchiveWriter::AddText(desc, main, "RideCarousel", u"Carousel");
        ArchiveWriter::AddText(desc, main, "RideCoaster", u"Coaster");
        desc.parts.push_back(main);
        Write("texts", desc);
        handle = Load("texts");
        ASSERT_NE(handle, nullptr);
        // Names are looked up through the root context, so the archive has to sit in one of its
        // slots before a test passes root to SetTextContext.
        root->SetSlot(0, handle);
    }
    // Undoes SetUp in reverse. The slot is emptied before the archive is unloaded, so root does
    // not keep pointing at a handle that is gone.
    void TearDown() override
    {
        root->SetSlot(0, nullptr);
        Unload(handle);
        delete root;
        TextResourceType::Unregister();
        SymbolTable::ReleaseGlobal();
        ArchiveTest::TearDown();
    }
    // The batch carries only the address of spec, a local that dies on return, so a spec has to be
    // used up within AddComponentsToEntities. The two strings come from literals in the tests and
    // live on.
    void Add(UIEntityNameComponentManager& names, EntityID entity, const char* key, const char* literal = nullptr)
    {
        const UIEntityNameSpec spec{key, literal};
        Entity::NativeAddBatch batch;
        batch.PushBack(Entity::AddComponentRequest<const void*>{entity, &spec});
        names.AddComponentsToEntities(batch, nullptr);
    }
    static void Remove(UIEntityNameComponentManager& names, EntityID entity)
    {
        fLiteArray<EntityID> entities;
        entities.PushBack(entity);
        names.RemoveComponentFromEntities(entities);
    }

    ResourceContext* root = nullptr;
    ResourceArchiveHandle* handle = nullptr;
};
}  // namespace

TEST_F(EntityNamesForMovies, NamesAreNumberedPerKeyInTheOrderAdded)
{
    UIEntityNameComponentManager names(fStringA("Park"), nullptr);
    names.SetTextContext(root);
    EXPECT_EQ(std::string(names.NameTokenPrefix().CStr()), "entityName-Park");
    Add(names, 10, "RideCarousel");
    Add(names, 11, "RideCoaster");
    Add(names, 12, "RideCarousel");
    Add(names, 13, "RideCarousel");
    Add(names, 14, "NoSuchText");
    Add(names, 15, "RideCoaster", "Big Dipper");
    // The counter belongs to the key, not to the world: 10, 12 and 13 share RideCarousel and get
    // 1, 2 and 3, while 11 starts again at 1. A key without a text still counts, giving an empty
    // text, a space and the number. A literal replaces the key's text and takes no number.
    const std::pair<EntityID, const char*> expected[] = {{10, "Carousel 1"}, {11, "Coaster 1"}, {12, "Carousel 2"},
                                                         {13, "Carousel 3"}, {14, " 1"},        {15, "Big Dipper"}};
    // Each read also subscribes A, so the removal of 13 below leaves a record with a subscriber,
    // not a freed one.
    for (const auto& [entity, name] : expected)
        EXPECT_EQ(Narrow(names.GetNameAndSubscribe(kSubscriberA, std::to_string(entity).c_str())), name) << entity;
    // Numbers are never reused: a removed entity's number stays taken.
    Remove(names, 13);
    // Numbers 1 to 3 went to 10, 12 and 13, so 16 gets 4 although only two carousels are still
    // named.
    Add(names, 16, "RideCarousel");
    fStringW name;
    ASSERT_TRUE(names.FindName(16, name));
    EXPECT_EQ(Narrow(name), "Carousel 4");
}

// A record counts as named while its entity has the component, and as an orphan while only
// subscribers hold it. The steps below move records between the two counts and check that
// subscriptions move along.
TEST_F(EntityNamesForMovies, SubscribersKeepRecordsAfterTheComponentGoesAndBeforeTheNameComes)
{
    UIEntityNameComponentManager names(fStringA("Park"), nullptr);
    names.SetTextContext(root);
    Add(names, 42, nullptr, "Fountain");
    EXPECT_EQ(Narrow(names.GetNameAndSubscribe(kSubscriberA, "42")), "Fountain");
    Remove(names, 42);
    EXPECT_EQ(names.NamedCount(), 0u);
    EXPECT_EQ(names.OrphanCount(), 1u) << "its subscriber keeps it";
    // An orphan still answers with its last name and accepts new subscribers. From here A and B
    // both hold the record, so it takes two Unsubscribe calls to free it.
    EXPECT_EQ(Narrow(names.GetNameAndSubscribe(kSubscriberB, "42")), "Fountain");
    names.Unsubscribe(kSubscriberA, "42");
    EXPECT_EQ(names.OrphanCount(), 1u);
    names.Unsubscribe(kSubscriberB, "42");
    EXPECT_EQ(names.OrphanCount(), 0u) << "the last subscriber frees it";

    // A movie may ask before the name exists; the name, once set, reaches it.
    EXPECT_EQ(Narrow(names.GetNameAndSubscribe(kSubscriberA, "7")), "");
    // The early read left an orphan with an empty name and A as its subscriber. Adding the
    // component takes over that record instead of making a second one, so the orphan count falls
    // to 0.
    Add(names, 7, "RideCoaster");
    EXPECT_EQ(names.OrphanCount(), 0u);
    EXPECT_EQ(Narrow(names.GetNameAndSubscribe(kSubscriberB, "7")), "Coaster 1");
    Remove(names, 7);
    EXPECT_EQ(names.OrphanCount(), 1u) << "both subscriptions came along";

    // Unsubscribing everywhere frees the orphans only this subscriber kept; a shutdown keeps the
    // subscribed records.
    names.Subscribe(kSubscriberA, "8");
    Add(names, 9, nullptr, "Gate");
    names.Subscribe(kSubscriberB, "9");
    // Before this call A holds 7 and 8, and B holds 7 and 9. Without A nobody holds 8, so it is
    // freed, and 9 is no orphan because its component is still there.
    names.UnsubscribeAll(kSubscriberA);
    EXPECT_EQ(names.OrphanCount(), 1u) << "entity 7 is still B's; 8 went";
    // Shutdown takes the component from 9, which B still holds, so 9 joins 7 as the second orphan.
    names.Shutdown();
    EXPECT_EQ(names.NamedCount(), 0u);
    EXPECT_EQ(names.OrphanCount(), 2u);
}

TEST_F(EntityNamesForMovies, EntityTextReadsLeadingDigitsWithinThirtyTwoBits)
{
    // Leading white space is skipped and reading stops at the first character that is no digit, or
    // before a digit that would pass 4294967295. For "4294967296" the final 6 would, so 429496729
    // remains; "42949672950" fits for ten digits and loses only its last 0.
    const std::pair<const char*, uint32_t> cases[] = {{" \t42", 42u},          {"42abc", 42u},  {"abc", 0u},
                                                      {"", 0u},                 {"4294967295", 4294967295u},
                                                      {"4294967296", 429496729u}, {"42949672950", 4294967295u}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(UIEntityNameComponentManager::ParseEntityText(text), value) << text;
    // Null, empty and non-numeric text all give 0, so a caller can't tell them from the text "0".
    EXPECT_EQ(UIEntityNameComponentManager::ParseEntityText(nullptr), 0u);
}

TEST_F(EntityNamesForMovies, MoviesReadNamesThroughTheInterfacesStringProvider)
{
    movies::UIGameInterface router(nullptr);
    {
        // Given the router, the manager offers its names there for as long as it lives; the inner
        // scope ends it before the router. No text context is set, since a literal name needs no
        // lookup.
        UIEntityNameComponentManager names(fStringA("Park"), &router);
        Add(names, 5, nullptr, "Fun Park Gate");
        fStringW out;
        // A reader without a movie (the provider names what it gave by the movie's name).
        movies::UIMovie* movie = nullptr;
        // The token is the manager's name prefix, a dot and the entity number. Reading it
        // subscribes the movie as well, which is why the record survives Remove as an orphan until
        // ReleaseString is called with the same movie and token.
        router.GetString(out, movie, "entityName-Park.5");
        EXPECT_EQ(Narrow(out), "Fun Park Gate");
        const fArray<fStringA> given = names.NamesGivenToMovies();
        ASSERT_EQ(given.Count(), 1u);
        EXPECT_STREQ(given[0].CStr(), " \"Fun Park Gate\"");
        Remove(names, 5);
        EXPECT_EQ(names.OrphanCount(), 1u);
        router.ReleaseString(movie, "entityName-Park.5");
        EXPECT_EQ(names.OrphanCount(), 0u);
    }
    // The router is still alive here, so the same token must now find no provider instead of
    // reaching the destroyed manager.
    fStringW out;
    router.GetString(out, nullptr, "entityName-Park.5");
    EXPECT_TRUE(out.IsEmpty()) << "the manager's provider left with it";
}
