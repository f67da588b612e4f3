/*
 * Checks the log channels expected of the maths library: just KestroMath.
 */
#include "support/LogChannelCheck.h"

#include <gtest/gtest.h>

TEST(KestroMathLog, EveryModuleHasItsChannelFromTheProgramsTable)
{
    // The maths library.
    TestSupport::ExpectLibraryLogChannels({"KestroMath"});
}
