// Program entry of QLM.final: stores the command line and runs the application on RunLoop.
#include "GameApplication.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/startup/StartupGlobals.h"
#include "kestro/src/platform/FloatingPointMode.h"

int main(int argc, char** argv)
{
    // The start-up values link into the program with this reference; their initialiser has
    // already set the start-up thread's float mode.
    if (!fStartupFloatModeSet())
        fPlatformSetEngineFloatMode();
    CommandLine::StoreArguments(argc, argv);
    GameApplicationFactory factory;
    return RunLoop(factory);
}
