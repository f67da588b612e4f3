// The rectangle union's self-tests, registered with the unit-test registry under the group
// "KestroMath" at load time. Every check reports to the registry's current test, passes included.
#pragma once

// Reports one check to the unit-test registry: a pass as is, a failure with the message
// "<file>(<line>) : error : expression not true: <expression>\n" followed by the failure word.
void RectUnionReportCheck(bool passed, const char* file, unsigned line, const char* expression, const char* failureWord);

// The nine tests, in registration order.
void TestMapIntegerToFloat();
void TestPopulateCoordMap();
void TestOverlaps();
void TestMerge();
void TestUnionDataMerge();
void TestSplitPolys();
void TestCombineEdges();
void TestGetListOfClosedPolys();
void TestUnionOf2DRectangles_AxisAligned();
