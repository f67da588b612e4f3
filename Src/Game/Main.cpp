// Program entry of QLM.final: stores the UTF-8 command line and runs the game's entry on RunLoop.
#include "Src/Game/Application/GameMain.h"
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
    GameEntryFactory factory;
    return RunLoop(factory);
}
