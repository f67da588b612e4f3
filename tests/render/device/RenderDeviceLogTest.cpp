// The device layer logs on the program's "Kestro3d" channel.
#include "support/LogChannelCheck.h"

TEST(RenderDeviceLog, TheDeviceLayerHasItsChannelFromTheProgramsTable)
{
    TestSupport::ExpectLibraryLogChannels({"Kestro3d"});
}
