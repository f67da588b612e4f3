#include "support/LogChannelCheck.h"

#include <gtest/gtest.h>

TEST(UndoLog, EveryModuleHasItsChannelFromTheProgramsTable)
{
    // The undo manager and its history.
    TestSupport::ExpectLibraryLogChannels({"Undo"});
}
