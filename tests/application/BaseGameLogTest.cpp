#include "support/LogChannelCheck.h"

#include <gtest/gtest.h>

TEST(BaseGameLog, EveryModuleHasItsChannelFromTheProgramsTable)
{
    // The application shell.
    TestSupport::ExpectLibraryLogChannels({"BaseGame"});
}
