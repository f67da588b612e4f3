// Checks shared by the library test programs: each module of the library has the channel that the
// program's channel table names for it, and no channel outside the table is on the list.
#pragma once

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/log/fLogChannelOrder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

namespace TestSupport
{
inline const fLogChannel* FindLogChannel(const char* name)
{
    for (const fLogChannel* c = fLogChannelListHead(); c; c = c->next)
        if (strcmp(c->name, name) == 0)
            return c;
    return nullptr;
}

// `expected`: channels the library's modules must declare. `testOnly`: channels the test program
// itself declares outside the table.
inline void ExpectLibraryLogChannels(std::initializer_list<const char*> expected,
                                     std::initializer_list<const char*> testOnly = {})
{
    for (const char* name : expected)
    {
        const fLogChannel* channel = FindLogChannel(name);
        ASSERT_NE(channel, nullptr) << "no channel \"" << name << "\"";
        EXPECT_LT(channel->rank, kLogChannelOrderCount) << name;
        EXPECT_TRUE(fLogSetLevel(name, "info")) << name;
    }
    for (const fLogChannel* c = fLogChannelListHead(); c; c = c->next)
    {
        if (c->rank < kLogChannelOrderCount)
            continue;
        bool allowed = false;
        for (const char* name : testOnly)
            allowed = allowed || strcmp(c->name, name) == 0;
        EXPECT_TRUE(allowed) << "channel \"" << c->name << "\" is not in the program's channel table";
    }
}
} // namespace TestSupport
