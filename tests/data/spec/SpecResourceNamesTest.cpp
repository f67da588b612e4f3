// Reference names of specification and prefab resources.
#include "data/spec/SpecResourceNames.h"

#include <gtest/gtest.h>

TEST(SpecResourceNames, NameColonExtensionLeavingTheNameAsItWas)
{
    const fStringA name("Guest");
    EXPECT_STREQ(MakeSpecDefName(name).CStr(), "Guest:specdef");
    EXPECT_STREQ(MakePrefabName(name).CStr(), "Guest:prefab");
    EXPECT_STREQ(MakeEnumNamerName(name).CStr(), "Guest:enumnamer");
    EXPECT_STREQ(name.CStr(), "Guest");
    EXPECT_STREQ(MakeSpecDefName(fStringA()).CStr(), ":specdef");
}
