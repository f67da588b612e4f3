// Unit-test registry: load-time registration order and the pass/fail reporter.
#include "kestro/src/core/debug/UnitTestRegistry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The two bodies add different amounts, so the sum tells which of them ran: 11 means each ran
// once.
int g_ran = 0;
}

KESTRO_UNIT_TEST(KestroSelfTest, FirstRegistered)
{
    ++g_ran;
}

KESTRO_UNIT_TEST(KestroSelfTest, SecondRegistered)
{
    g_ran += 10;
}

TEST(UnitTestRegistry, RecordsRunFromTheLastRegisteredToTheFirst)
{
    UnitTestRecord* second = nullptr;
    UnitTestRecord* first = nullptr;
    // The records are looked up by name because the list may hold others.
    for (UnitTestRecord* r = UnitTestRegistry::Get().first; r; r = r->next)
    {
        if (strcmp(r->name, "SecondRegistered") == 0)
            second = r;
        if (strcmp(r->name, "FirstRegistered") == 0)
            first = r;
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each record is put in front of the earlier ones. Within one source file, objects are
    // initialised in order of definition, so the second leads directly to the first.
    EXPECT_EQ(second->next, first);
    EXPECT_STREQ(first->group, "KestroSelfTest");
    g_ran = 0;
    first->Run();
    second->Run();
    EXPECT_EQ(g_ran, 11);
}

TEST(UnitTestRegistry, AFailureIsNeverLoweredByALaterPassAndSilentReportsStillMark)
{
    UnitTestRegistry& registry = UnitTestRegistry::Get();
    UnitTestRecord record{"Probe", "KestroSelfTest", nullptr};
    // The registry keeps a pointer to this local record, so current must be null again before the
    // test returns.
    registry.current = &record;
    UnitTest::ReportFailure(true, "");
    EXPECT_EQ(record.state, UnitTestRecord::kPassed);
    // Turning the report off silences the text only; the record is still marked as failed.
    registry.report = 0;
    UnitTest::ReportFailure(false, UnitTest::FormatFailure("file.cpp", 12, "a == b").CStr());
    EXPECT_EQ(record.state, UnitTestRecord::kFailed);
    UnitTest::ReportFailure(true, "");
    EXPECT_EQ(record.state, UnitTestRecord::kFailed);
    registry.report = 1;
    registry.current = nullptr;
    EXPECT_STREQ(UnitTest::FormatFailure("file.cpp", 12, "a == b").CStr(),
                 "file.cpp(12) : error : expression not true: a == b\n");
}
