// Prepared statements and their instances: the state table, binding by name and number with
// declared kinds and defaults, the one-handle cache (also from many threads), and instances
// that outlive their statement or their connection.
#include "DatabaseTestSupport.h"

#include "data/database/NamedDatabase.h"
#include "data/database/PreparedStatement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

using namespace Kestro::Database;
using Param = StatementRecord::Parameter;

namespace
{
// Each test starts with its own Game database of three rides, whose tiers 2, 1 and 3 decide what
// the tier queries return. Instances are locals of the test body, so they are gone before TearDown
// runs.
class StatementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registry = new NamedDatabaseManager(&app);
        ASSERT_TRUE(registry->CreateEmptyDatabase(fStringA("Game")));
        db = registry->FindDatabase(fStringA("Game"));
        ASSERT_TRUE(Exec(db->Connection()->Handle(),
                         "CREATE TABLE Rides(id INTEGER PRIMARY KEY, name TEXT NOT NULL, tier INTEGER, speed REAL);"
                         "INSERT INTO Rides VALUES (1, 'Loop', 2, 1.5), (2, 'Wheel', 1, 0.5), (3, 'Drop', 3, 9.0);"));
    }
    void TearDown() override { delete registry; }

    // A statement over a record, bound under its name; the database destroys it with itself.
    PreparedStatement* Bind(const StatementRecord& record)
    {
        auto* s = new PreparedStatement(db, record.Desc());
        db->BindStatement(fStringA(record.Desc()->name), s);
        return s;
    }

    // The name carries its SQL prefix, as in ":tier"; the bare name does not bind. The value is a
    // 32-bit int, so a parameter declared with another kind refuses it.
    static StatementParameterHandle Named(const char* name, int32_t v)
    {
        StatementParameterHandle h = StatementParameterValue::Named(fStringA(name));
        h->SetInt(v);
        return h;
    }
    // The number is that of SQLite's ?N parameters, which start at 1.
    static StatementParameterHandle Number(uint16_t n, int32_t v)
    {
        StatementParameterHandle h = StatementParameterValue::Numbered(n);
        h->SetInt(v);
        return h;
    }

    FakeDatabaseApplication app;
    NamedDatabaseManager* registry = nullptr;
    NamedDatabase* db = nullptr;
};

// With its default of 2 the query returns Loop (tier 2) and Drop (tier 3) in id order and leaves
// out Wheel (tier 1).
const StatementRecord kByTier("ByTier", "SELECT name FROM Rides WHERE tier >= :tier ORDER BY id;",
                              {Param{":tier", 0, StatementValue_Int, false, true, 2}});
} // namespace

TEST_F(StatementTest, StateTableOfAQueryAndAnInsert)
{
    // ?1 has no default and is not optional, so BindComplete must refuse until a value is given.
    const StatementRecord insert("Add", "INSERT INTO Rides(name, tier) VALUES ('New', ?1);",
                                 {Param{"", 1, StatementValue_Int}});
    PreparedStatement* query = Bind(kByTier);
    PreparedStatement* add = Bind(insert);
    InstanceHandle q = query->CreateInstance();
    InstanceHandle a = add->CreateInstance();
    ASSERT_TRUE(q && a);
    enum Op
    {
        Step,
        ResetKeep,
        BindComplete,
    };
    // The rows form one script run on a single instance: each starts from the state the row before
    // left, so their order matters. Step returns true when it moves past the last row; only
    // IsReadyForResult tells whether there is a row to read.
    struct Row
    {
        Op op;
        bool result;
        int32_t state;
        bool readyForResult;
    } const table[] = {
        {BindComplete, true, State_BindComplete, false},  // the default binds :tier
        {Step, true, State_Executing, true},              // Loop
        {Step, true, State_Executing, true},              // Drop
        {Step, true, State_Finished, false},              // past the last row
        {Step, false, State_Finished, false},
        {ResetKeep, true, State_Binding, false},
        {Step, true, State_Executing, true},              // the default is still bound
    };
    for (size_t i = 0; i < std::size(table); ++i)
    {
        const Row& r = table[i];
        bool result = false;
        switch (r.op)
        {
        case Step: result = q->Step(); break;
        case BindComplete: result = q->BindComplete(); break;
        case ResetKeep: result = q->Reset(false); break;
        }
        EXPECT_EQ(result, r.result) << "row " << i;
        EXPECT_EQ(q->GetState(), r.state) << "row " << i;
        EXPECT_EQ(q->IsReadyForResult(), r.readyForResult) << "row " << i;
    }
    // The last row of the table stepped the instance after a reset, so it stands on the first
    // result again.
    EXPECT_STREQ(q->GetColumnText(0), "Loop");
    // A refused BindComplete leaves the instance in State_Binding, where the value can still be
    // supplied.
    EXPECT_FALSE(a->BindComplete());
    EXPECT_EQ(a->GetState(), State_Binding);
    ASSERT_TRUE(a->BindParameter(Number(1, 4)));
    EXPECT_TRUE(a->BindComplete());
    EXPECT_EQ(a->GetState(), State_BindComplete);
    EXPECT_TRUE(a->ReadyForStep());
    // An INSERT yields no rows, so its first successful Step goes straight to State_Finished and a
    // second one is refused.
    EXPECT_TRUE(a->Step());
    EXPECT_EQ(a->GetState(), State_Finished);
    EXPECT_FALSE(a->Step());
    EXPECT_EQ(QueryInt(db->Connection()->Handle(), "SELECT tier FROM Rides WHERE name = 'New';"), 4);
}

TEST_F(StatementTest, StepErrorsStayUntilBindComplete)
{
    // Id 1 belongs to Loop, so the SQL prepares without trouble and fails on the primary key only
    // when it is stepped.
    InstanceHandle i = db->Prepare("INSERT INTO Rides(id, name) VALUES (1, 'Clash');");
    ASSERT_TRUE(i);
    EXPECT_FALSE(i->Step());
    EXPECT_EQ(i->GetState(), State_Error);
    EXPECT_FALSE(i->Step());
    // Reset does not leave the error state, even when asked to clear the values. BindComplete
    // does, and nothing holds it back here because the SQL has no parameters.
    EXPECT_FALSE(i->Reset(true));
    EXPECT_EQ(i->GetState(), State_Error);
    EXPECT_EQ(i->GetResultColumnCount(), -1);
    EXPECT_EQ(i->GetResultColumnType(0), Column_NotAvailable);
    EXPECT_TRUE(i->BindComplete());
    EXPECT_EQ(i->GetState(), State_BindComplete);
}

TEST_F(StatementTest, SqlThatDoesNotPrepareGivesAnInstanceInError)
{
    fStringA error;
    // Prepare hands out an instance even for SQL that SQLite rejects, so callers must look at its
    // state. CreateInstance on a statement returns an empty handle in the same situation.
    InstanceHandle i = db->Prepare("SELEKT 1;", &error);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->GetState(), State_Error);
    // Searching backwards from position 0 makes this a prefix test; the text SQLite adds after the
    // colon is not compared.
    EXPECT_EQ(std::string(error.CStr()).rfind("Failed to prepare SQL 'SELEKT 1;' due to error code 1: ", 0), 0u)
        << error.CStr();
    const StatementRecord broken("Broken", "SELEKT 1;");
    PreparedStatement* s = Bind(broken);
    EXPECT_FALSE(s->CreateInstance());
    // The second call must fail like the first: a failed attempt leaves nothing behind that could
    // be handed out.
    EXPECT_FALSE(s->CreateInstance());
}

TEST_F(StatementTest, BindingFollowsTheDeclarations)
{
    // SQLite numbers these parameters 1, 2 and 3 in order of appearance. The declarations cover
    // :name and @opt by name and only 2 by number, and :absent has no place in the SQL.
    const StatementRecord record("Mixed", "SELECT :name, ?2, @opt;",
                                 {Param{":name", 0, StatementValue_Text},
                                  Param{"", 2, StatementValue_Int64},
                                  Param{"@opt", 0, StatementValue_Double, true},
                                  Param{":absent", 0, StatementValue_Int}});
    InstanceHandle i = Bind(record)->CreateInstance();
    ASSERT_TRUE(i);
    StatementParameterHandle text = StatementParameterValue::Named(fStringA(":name"));
    text->SetText(fStringA("Loop"));
    StatementParameterHandle noPrefix = StatementParameterValue::Named(fStringA("name"));
    noPrefix->SetText(fStringA("Loop"));
    StatementParameterHandle wrongKind = Named(":name", 3);
    StatementParameterHandle big = StatementParameterValue::Numbered(2);
    // 2 to the power 40 does not fit in 32 bits, so a value cut down on the way in or out would
    // read back as 0.
    big->SetInt64(int64_t(1) << 40);
    struct Case
    {
        const char* what;
        StatementParameterHandle value;
        bool bound;
    } const cases[] = {
        {"declared name", text, true},
        {"name without its prefix", noPrefix, false},
        {"kind that differs", wrongKind, false},
        {"declared number", big, true},
        {"undeclared number", Number(3, 1), false},
        {"declared but not in the SQL", Named(":absent", 1), false},
        {"again by name", text, true},
        {"again by number", big, true},
    };
    // Number 3 is refused although SQLite gives that index to @opt: the declarations decide, not
    // the SQL alone. The last two cases bind over values that are already there.
    for (const Case& c : cases)
        EXPECT_EQ(i->BindParameter(c.value), c.bound) << c.what;
    // Binding the same parameter again replaces its record, and refused values leave none, so only
    // :name and ?2 count.
    EXPECT_EQ(i->BoundValues().Count(), 2u);
    EXPECT_EQ(i->GetParameterKind(fStringA("@opt")), StatementValue_Double);
    EXPECT_EQ(i->GetParameterKind(fStringA("opt")), StatementValue_None);
    fArray<fStringA> names;
    fArray<uint16_t> numbers;
    // Only :absent is reported: it is required but can never be bound, while @opt is declared
    // optional and ?2 has its value.
    EXPECT_FALSE(i->AreAllRequiredParametersBound(&names, &numbers));
    ASSERT_EQ(names.Count(), 1u);
    EXPECT_STREQ(names[0].CStr(), ":absent");
    EXPECT_EQ(numbers.Count(), 0u);
    // Step runs straight from State_Binding, without BindComplete and although a required
    // declaration has no value.
    ASSERT_TRUE(i->Step());
    EXPECT_STREQ(i->GetColumnText(0), "Loop");
    EXPECT_EQ(i->GetColumnInt64(1), int64_t(1) << 40);
    // A parameter without a value reads as NULL in SQLite.
    EXPECT_EQ(i->GetResultColumnType(2), Column_Null);
    EXPECT_STREQ(i->GetResultColumnName(0).CStr(), ":name");
    // Index 3 is one past the last column. Either a null or an empty name is accepted for it.
    EXPECT_FALSE(i->GetResultColumnName(3).CStr() && *i->GetResultColumnName(3).CStr());
    EXPECT_EQ(i->GetResultColumnCount(), 3);
}

TEST_F(StatementTest, ResetWithClearingRestoresTheDefaults)
{
    InstanceHandle i = Bind(kByTier)->CreateInstance();
    ASSERT_TRUE(i);
    // A default counts as a bound value from the moment the instance is created.
    EXPECT_EQ(i->BoundValues().Count(), 1u);
    EXPECT_TRUE(i->UnbindParameter(fStringA(":tier")));
    // Unbinding reports whether there was a value to remove, so the second call returns false.
    EXPECT_FALSE(i->UnbindParameter(fStringA(":tier")));
    EXPECT_EQ(i->BoundValues().Count(), 0u);
    ASSERT_TRUE(i->Step());
    EXPECT_EQ(i->GetState(), State_Finished);  // tier >= NULL matches nothing
    // Reset(true) drops the values and binds the defaults again, which also brings back the one
    // removed by hand above.
    EXPECT_TRUE(i->Reset(true));
    EXPECT_EQ(i->BoundValues().Count(), 1u);
    ASSERT_TRUE(i->Step());
    EXPECT_STREQ(i->GetColumnText(0), "Loop");
    // SQLite refuses values while the statement runs: nothing recorded changes.
    const StatementParameterValue* before = i->BoundValues()[0].Get();
    // Comparing the pointer shows that the very same value object is still recorded, not just an
    // equal one.
    EXPECT_FALSE(i->BindParameter(Named(":tier", 3)));
    EXPECT_EQ(i->BoundValues()[0].Get(), before);
}

TEST_F(StatementTest, TwoLiveInstancesUseTwoHandlesAndOneIsCachedAfterwards)
{
    PreparedStatement* s = Bind(kByTier);
    InstanceHandle first = s->CreateInstance();
    ASSERT_TRUE(first);
    sqlite3_stmt* firstHandle = first->Handle();
    // Releasing the last reference gives the handle back to the statement, which keeps it for the
    // next instance.
    first.Release();
    EXPECT_EQ(s->CachedHandle(), firstHandle);
    InstanceHandle a = s->CreateInstance();
    InstanceHandle b = s->CreateInstance();
    ASSERT_TRUE(a && b);
    // The first instance takes the cached handle and empties the cache, so the second needs a
    // freshly prepared one.
    EXPECT_EQ(a->Handle(), firstHandle);
    EXPECT_NE(b->Handle(), firstHandle);
    EXPECT_EQ(s->CachedHandle(), nullptr);
    ASSERT_TRUE(a->Step());
    // The instance is released while it stands on a row; its handle still has to reach the cache
    // in a reusable state.
    a.Release();
    EXPECT_EQ(s->CachedHandle(), firstHandle);
    // The cache has room for one handle and is full by now, so the second handle is not kept and
    // the tracker counts a single holder.
    b.Release();
    EXPECT_EQ(s->CachedHandle(), firstHandle);
    EXPECT_EQ(db->Connection()->Tracker()->HolderCount(), 1u);  // the statement alone
    // A reused handle starts over with its defaults.
    InstanceHandle again = s->CreateInstance();
    // The handle had already been stepped to Loop by its earlier user. Without a reset in between,
    // this Step would give Drop.
    ASSERT_TRUE(again && again->Step());
    EXPECT_STREQ(again->GetColumnText(0), "Loop");
}

// The statement keeps a released instance for its next query: it must start as a new one would,
// and text copies that shrink must end where the new text does.
TEST_F(StatementTest, AReleasedInstanceIsReusedClean)
{
    PreparedStatement* s = Bind(kByTier);
    InstanceHandle first = s->CreateInstance();
    ASSERT_TRUE(first);
    // This pointer serves only to compare addresses after the release; it holds no reference.
    const PreparedStatementInstance* object = first.Get();
    // Tier 1 lets all three rides through. Their names have 4, 5 and 4 letters, so the text copy
    // grows and then shrinks: a copy not ended properly would read "Dropl" after "Wheel".
    ASSERT_TRUE(first->BindParameter(Named(":tier", 1)));
    const char* expected[] = {"Loop", "Wheel", "Drop"};
    for (const char* name : expected)
    {
        ASSERT_TRUE(first->Step());
        EXPECT_STREQ(first->GetColumnText(0), name);
    }
    ASSERT_TRUE(first->Step());
    EXPECT_EQ(first->GetState(), State_Finished);
    first.Release();

    InstanceHandle second = s->CreateInstance();
    ASSERT_TRUE(second);
    EXPECT_EQ(second.Get(), object);
    EXPECT_EQ(second->GetState(), State_Binding);
    // The value 1 bound by the first user must be gone and the default of 2 back, or Wheel would
    // show up among the results.
    ASSERT_EQ(second->BoundValues().Count(), 1u);  // the default alone
    ASSERT_TRUE(second->Step());
    EXPECT_STREQ(second->GetColumnText(0), "Loop");
    // A second live instance is an object of its own; after both go one is kept, one freed.
    InstanceHandle third = s->CreateInstance();
    ASSERT_TRUE(third);
    EXPECT_NE(third.Get(), object);
    // The third instance goes back without its default. Whichever object the statement keeps, the
    // fourth instance must have the default again.
    ASSERT_TRUE(third->UnbindParameter(fStringA(":tier")));
    third.Release();
    second.Release();
    InstanceHandle fourth = s->CreateInstance();
    ASSERT_TRUE(fourth && fourth->Step());
    EXPECT_EQ(fourth->BoundValues().Count(), 1u);
    EXPECT_STREQ(fourth->GetColumnText(0), "Loop");
}

TEST_F(StatementTest, ConcurrentInstancesNeverShareAHandle)
{
    PreparedStatement* s = Bind(kByTier);
    // Eight threads with 300 rounds each create and release 2400 instances of one statement.
    constexpr int kThreads = 8, kRounds = 300;
    std::atomic<bool> shared{false}, failed{false};
    std::mutex liveLock;
    // Holds the handles in use at the moment. A failed insert means another thread's live instance
    // has the same handle.
    std::set<sqlite3_stmt*> live;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r)
            {
                InstanceHandle i = s->CreateInstance();
                if (!i)
                {
                    failed = true;
                    return;
                }
                {
                    std::lock_guard<std::mutex> hold(liveLock);
                    if (!live.insert(i->Handle()).second)
                        shared = true;
                }
                // The column text may be null, which strcmp must not be given, so it is compared
                // as an empty string and counts as a failure.
                if (!i->Step() || std::strcmp(i->GetColumnText(0) ? i->GetColumnText(0) : "", "Loop") != 0)
                    failed = true;
                {
                    std::lock_guard<std::mutex> hold(liveLock);
                    // The handle has to leave the set before the instance is released at the end
                    // of the round. Otherwise another thread could rightly receive it from the
                    // cache and find it still listed.
                    live.erase(i->Handle());
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(shared);
    EXPECT_FALSE(failed);
    // Once all threads are joined, one handle sits in the cache and the extra ones made under
    // contention are gone.
    EXPECT_NE(s->CachedHandle(), nullptr);
    EXPECT_EQ(db->Connection()->Tracker()->HolderCount(), 1u);
}

// Instances are released by their holders whenever they like, also after their statement or
// their connection went: those take the handles first and leave the instances in State_Error.
TEST_F(StatementTest, InstancesOutliveTheirStatementAndTheirConnection)
{
    PreparedStatement* s = Bind(kByTier);
    InstanceHandle fromStatement = s->CreateInstance();
    InstanceHandle running = s->CreateInstance();
    // One instance is idle and the other stands on a row, so the statement has to take its handle
    // back from both situations.
    ASSERT_TRUE(fromStatement && running && running->Step());
    db->RemoveStatement(s, true);
    for (PreparedStatementInstance* i : {fromStatement.Get(), running.Get()})
    {
        EXPECT_EQ(i->GetState(), State_Error);
        EXPECT_EQ(i->Statement(), nullptr);
        EXPECT_EQ(i->Handle(), nullptr);
        EXPECT_FALSE(i->Step());
        EXPECT_FALSE(i->BindParameter(Named(":tier", 1)));
        // With the statement gone, even a declared name has no kind any more.
        EXPECT_EQ(i->GetParameterKind(fStringA(":tier")), StatementValue_None);
    }
    // This instance is released while the connection still exists; the one called running is kept
    // until the connection is gone too.
    fromStatement.Release();

    PreparedStatement* other = Bind(kByTier);
    InstanceHandle fromOther = other->CreateInstance();
    // One instance comes from a bound statement and one directly from SQL, so unloading has to
    // reach both kinds.
    InstanceHandle fromSql = db->Prepare("SELECT count(*) FROM Rides;");
    ASSERT_TRUE(fromOther && fromSql && fromSql->Step());
    // The fixture's db pointer is not used after this call; only the instances are.
    ASSERT_TRUE(registry->UnloadDatabase(fStringA("Game")));
    EXPECT_EQ(fromOther->GetState(), State_Error);
    EXPECT_EQ(fromSql->GetState(), State_Error);
    EXPECT_EQ(fromSql->Handle(), nullptr);
    EXPECT_EQ(fromSql->GetColumnText(0), nullptr);
    running.Release();
    fromOther.Release();
    fromSql.Release();
}

// Unloading a database drops the handles of instances that workers are stepping and reading:
// the drop waits for a step or a read under way, and the workers then see State_Error.
TEST_F(StatementTest, ConcurrentStepsWhileTheDatabaseUnloads)
{
    PreparedStatement* s = Bind(kByTier);
    constexpr int kThreads = 6;
    // Counts the workers that have completed a Step and a read, so that the unload starts with all
    // of them inside their loops.
    std::atomic<int> stepped{0};
    std::atomic<bool> failed{false};
    std::vector<InstanceHandle> instances;
    // Even workers get an instance made from SQL, odd ones an instance of the statement. All are
    // created before any worker starts, so creation never overlaps the unload.
    for (int t = 0; t < kThreads; ++t)
        instances.push_back(t % 2 ? s->CreateInstance() : db->Prepare("SELECT name, tier FROM Rides ORDER BY id;"));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each worker moves out its own element and becomes the holder, so the release happens
            // on the worker's thread too.
            InstanceHandle i = std::move(instances[size_t(t)]);
            if (!i)
            {
                failed = true;
                return;
            }
            bool counted = false;
            for (;;)
            {
                if (!i->Step())
                {
                    // A failed Step has two ordinary causes here: the database was dropped, which
                    // ends the loop, or the query had already finished, which calls for a reset
                    // and another pass.
                    if (i->GetState() == State_Error)
                        break;
                    // The drop can come between the Step and this Reset, so a refused Reset is a
                    // failure only if the state is not State_Error.
                    if (!i->Reset(false) && i->GetState() != State_Error)
                        failed = true;
                    continue;
                }
                // The text may be null: the Step may have gone past the last row, or the handle
                // may have been dropped since. Otherwise it starts like Loop, Wheel or Drop.
                const char* name = i->GetColumnText(0);
                if (name && !std::strchr("LWD", name[0]))
                    failed = true;
                i->GetColumnInt64(1);
                if (!counted)
                {
                    counted = true;
                    ++stepped;
                }
            }
            if (i->Handle() != nullptr)
                failed = true;
        });
    // A worker that gives up early never adds to the count, so the failure flag has to end this
    // wait as well.
    while (stepped.load() < kThreads && !failed.load())
        std::this_thread::yield();
    ASSERT_TRUE(registry->UnloadDatabase(fStringA("Game")));
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(failed);
}

// A released handle keeps the numbered defaults bound and only the other values are unbound;
// whatever the instance did, the next instance must see exactly what a new handle would: the
// defaults, NULL elsewhere.
TEST_F(StatementTest, AReusedHandleHoldsTheDefaultsAloneWhateverItsLastInstanceBound)
{
    // The three parameters cover the possible cases: ?1 is optional without a default, ?2 defaults
    // to the number 7 and ?3 to the text "x".
    const StatementRecord record("Defaults", "SELECT ?1, ?2, ?3;",
                                 {Param{"", 1, StatementValue_Int, true},
                                  Param{"", 2, StatementValue_Int, false, true, 7},
                                  Param{"", 3, StatementValue_Text, false, true, 0, 0, "x"}});
    PreparedStatement* s = Bind(record);
    // It takes an instance and checks that two defaults are recorded and that SQLite returns NULL,
    // 7 and "x". It releases the instance while still on its row, so each check is itself another
    // use of the handle.
    auto expectFresh = [&](const char* after) {
        InstanceHandle i = s->CreateInstance();
        ASSERT_TRUE(i) << after;
        EXPECT_EQ(i->BoundValues().Count(), 2u) << after;
        ASSERT_TRUE(i->Step()) << after;
        EXPECT_EQ(i->GetResultColumnType(0), Column_Null) << after;
        EXPECT_EQ(i->GetColumnInt64(1), 7) << after;
        EXPECT_STREQ(i->GetColumnText(2), "x") << after;
    };
    StatementParameterHandle text = StatementParameterValue::Numbered(3);
    text->SetText(fStringA("other"));
    struct Case
    {
        const char* what;
        std::function<void(PreparedStatementInstance&)> run;
    } const cases[] = {
        {"nothing bound", [](PreparedStatementInstance&) {}},
        {"a value without a default", [](PreparedStatementInstance& i) { EXPECT_TRUE(i.BindParameter(Number(1, 5))); }},
        {"a default bound over", [](PreparedStatementInstance& i) { EXPECT_TRUE(i.BindParameter(Number(2, 9))); }},
        {"a text default bound over", [&](PreparedStatementInstance& i) { EXPECT_TRUE(i.BindParameter(text)); }},
        {"a default unbound", [](PreparedStatementInstance& i) { EXPECT_TRUE(i.UnbindParameter(uint16_t(2))); }},
        {"released while running",
         [](PreparedStatementInstance& i) {
             EXPECT_TRUE(i.BindParameter(Number(1, 5)));
             EXPECT_TRUE(i.Step());
         }},
        {"a bind refused while running",
         [](PreparedStatementInstance& i) {
             EXPECT_TRUE(i.Step());
             EXPECT_FALSE(i.BindParameter(Number(1, 5)));
         }},
        {"cleared and bound again",
         [](PreparedStatementInstance& i) {
             // Clearing must not end the tracking of what needs unbinding: the 6 bound after
             // Reset(true) has to go just as the 5 did.
             EXPECT_TRUE(i.BindParameter(Number(1, 5)));
             EXPECT_TRUE(i.Reset(true));
             EXPECT_TRUE(i.BindParameter(Number(1, 6)));
         }},
    };
    expectFresh("first use");
    for (const Case& c : cases)
    {
        // The inner block releases the instance before the cache is examined. Finding the same
        // handle there shows that the checks below run on the reused handle and not on a new one.
        sqlite3_stmt* handle = nullptr;
        {
            InstanceHandle i = s->CreateInstance();
            ASSERT_TRUE(i) << c.what;
            handle = i->Handle();
            c.run(*i);
        }
        EXPECT_EQ(s->CachedHandle(), handle) << c.what;
        expectFresh(c.what);
        // The second check sees the handle after the first one used it, with no value bound over
        // the defaults in between.
        expectFresh(c.what);
    }
}
