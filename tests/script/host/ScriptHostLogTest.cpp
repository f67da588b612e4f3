/*
 * Checks the script manager's log channel through the shared channel check.
 */
#include "support/LogChannelCheck.h"

#include <gtest/gtest.h>

TEST(ScriptHostLog, EveryModuleHasItsChannelFromTheProgramsTable)
{
    // The script manager.
    TestSupport::ExpectLibraryLogChannels({"LuaManager"});
}
