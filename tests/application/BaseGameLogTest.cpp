#include "support/LogChannelCheck.h"

#include <gtest/gtest.h>

TEST(BaseGameLog, EveryModuleHasItsChannelFromTheProgramsTable)
{
    // The application shell and its player manager.
    TestSupport::ExpectLibraryLogChannels({"BaseGame", "PlayerManager"});
}
