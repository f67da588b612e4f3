/*
 * One test hands the shared log channel check the single name frParticle.
 */
#include "support/LogChannelCheck.h"

#include <gtest/gtest.h>

TEST(ParticleLog, EveryModuleHasItsChannelFromTheProgramsTable)
{
    // The particle resources' loader.
    TestSupport::ExpectLibraryLogChannels({"frParticle"});
}
