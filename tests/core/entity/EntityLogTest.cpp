#include "support/LogChannelCheck.h"

#include <gtest/gtest.h>

TEST(EntityLog, EveryModuleHasItsChannelFromTheProgramsTable)
{
    // The entity system and the world.
    TestSupport::ExpectLibraryLogChannels({"Entity", "ComponentManager", "Transform", "Pause", "World"});
}
