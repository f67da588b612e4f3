// Typed property values: a string value is recorded under its path with the string kind, from
// a C-string path and from an engine-string path alike.
#include "data/prefab/PropertyValues.h"

#include <gtest/gtest.h>

using namespace Prefabs;

TEST(PropertyValues, SetStringRecordsTheValueWithTheStringKind)
{
    PropertyValues values;
    values.SetString("Queue/Name", "Main Street");
    const fStringA path("Station/Track/Colour");
    values.SetString(path, "red");
    values.SetString(path, "blue");
    struct Case
    {
        const char* path;
        const char* value;
    } cases[] = {{"Queue/Name", "Main Street"}, {"Station/Track/Colour", "blue"}};
    for (const Case& c : cases)
    {
        const fStringA key(c.path);
        ASSERT_NE(values.types.Find(key), nullptr) << c.path;
        EXPECT_EQ(*values.types.Find(key), PropertyString) << c.path;
        EXPECT_EQ(PropertyString, 4);
        ASSERT_NE(values.strings.Find(key), nullptr) << c.path;
        EXPECT_STREQ(values.strings.Find(key)->CStr(), c.value);
        EXPECT_TRUE(values.ContainsPath(c.path, PropertyString)) << c.path;
    }
    EXPECT_EQ(values.strings.Size(), 2u);
}
