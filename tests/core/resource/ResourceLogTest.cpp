#include "support/LogChannelCheck.h"

#include <gtest/gtest.h>

TEST(ResourceLog, EveryModuleHasItsChannelFromTheProgramsTable)
{
    // The resource system and its engine resource types.
    TestSupport::ExpectLibraryLogChannels({"Resource", "SplineRes", "frVoxelSkirt"});
}
