/*
 * Runs the shared log channel check on the file layer's one name.
 */
#include "support/LogChannelCheck.h"

#include <gtest/gtest.h>

TEST(fFileLog, EveryModuleHasItsChannelFromTheProgramsTable)
{
    // The file layer.
    TestSupport::ExpectLibraryLogChannels({"fFileIO_fFileIO"});
}
