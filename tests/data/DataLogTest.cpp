#include "support/LogChannelCheck.h"

#include <gtest/gtest.h>

TEST(DataLog, EveryModuleHasItsChannelFromTheProgramsTable)
{
    // The XML document model and the save format.
    TestSupport::ExpectLibraryLogChannels({"fXML_fXML", "Serialisation"});
}
