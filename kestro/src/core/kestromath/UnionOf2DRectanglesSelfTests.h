// The rectangle union's self-tests of the group "KestroMath": argument-free functions that the
// unit-test registry runs. Every check goes to the installed reporter, passes included.
#pragma once

// passed: whether the check held; message: for a failure, "<file>(<line>) : error : expression not
// true: <expression>\n" followed by the test's failure word; null for a pass.
using RectUnionCheckReporter = void (*)(bool passed, const char* message);

// Installs the reporter the checks write to (null: checks are not reported). Returns the previous one.
RectUnionCheckReporter SetRectUnionCheckReporter(RectUnionCheckReporter reporter);

// Reports one check: a pass as is, a failure with its message built from the other arguments.
void RectUnionReportCheck(bool passed, const char* file, unsigned line, const char* expression, const char* failureWord);

struct RectUnionSelfTest
{
    const char* name;
    const char* group;
    void (*run)();
};

// The nine tests in registration order.
extern const RectUnionSelfTest kRectUnionSelfTests[9];

void TestMapIntegerToFloat();
void TestPopulateCoordMap();
void TestOverlaps();
void TestMerge();
void TestUnionDataMerge();
void TestSplitPolys();
void TestCombineEdges();
void TestGetListOfClosedPolys();
void TestUnionOf2DRectangles_AxisAligned();
