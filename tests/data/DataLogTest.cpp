#include "support/LogChannelCheck.h"

#include <gtest/gtest.h>

TEST(DataLog, EveryModuleHasItsChannelFromTheProgramsTable)
{
    // The XML document model, the save format and the online services hub.
    TestSupport::ExpectLibraryLogChannels({"fXML_fXML", "Serialisation", "OnlineServices"});
}
