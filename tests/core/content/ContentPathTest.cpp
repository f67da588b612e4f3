// Platform content paths: root handling, the platform folder, case and normalisation.
#include "ContentTestSupport.h"

#include "kestro/src/core/content/ContentPath.h"

using namespace Resource;

using ContentPathTest = ContentFixture;

TEST_F(ContentPathTest, NamesBecomeLowerCaseNormalisedPathsUnderThePlatformFolder)
{
    struct Case
    {
        const char* name;
        bool platform;
        const char* path;
    } cases[] = {
        {"\\ovldata", true, "win64\\ovldata"},
        {"\\ovldata", false, "ovldata"},
        {"\\\\\\OvlData\\Main\\..\\Extra\\.\\Pack", true, "win64\\ovldata\\extra\\pack"},
        {"Content/Main", true, "win64\\content\\main"},
        {"C:\\Games\\Data", true, "win64\\games\\data"},  // no device for that drive: root dropped
        {"Q:\\Data\\Set", true, "q:\\win64\\data\\set"},  // a mounted drive keeps its root
        {"Q:\\Data", false, "q:\\data"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(MakePlatformContentPath(fStringA(c.name), c.platform).CStr(), c.path) << c.name;
}
