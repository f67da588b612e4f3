#include "support/LogChannelCheck.h"

#include <gtest/gtest.h>

TEST(SimulationLog, EveryModuleHasItsChannelFromTheProgramsTable)
{
    // The spatial database, the path finder and the flocks.
    TestSupport::ExpectLibraryLogChannels({"Spatial", "PathFinder", "Boids"});
}
