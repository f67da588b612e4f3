/*
 * Hands one channel name to the shared check for library log channels.
 */
#include "support/LogChannelCheck.h"

#include <gtest/gtest.h>

TEST(ContentLog, EveryModuleHasItsChannelFromTheProgramsTable)
{
    // The content organisation.
    TestSupport::ExpectLibraryLogChannels({"fGameContent_fGameContent"});
}
