/*
 * Hands the save system's one channel name to the shared log channel check.
 */
#include "support/LogChannelCheck.h"

#include <gtest/gtest.h>

TEST(SaveLog, EveryModuleHasItsChannelFromTheProgramsTable)
{
    // The save system.
    TestSupport::ExpectLibraryLogChannels({"SaveSystem"});
}
