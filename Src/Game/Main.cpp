// Program entry of QLM.final: stores the UTF-8 command line and runs the game's entry on RunLoop.
#include "Src/Game/Application/GameMain.h"
#include "Src/Game/Application/ParkPictureRun.h"
#include "Src/Game/Application/QuitSignals.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/startup/StartupGlobals.h"
#include "kestro/src/platform/FloatingPointMode.h"
#include "kestro/src/platform/gpu/GpuPlatform.h"

int main(int argc, char** argv)
{
    // Before anything else: a quit request in the first milliseconds (the graphics driver's load
    // alone takes some) is seen at the first frame instead of killing the process.
    QuitSignals::Install();
    // The start-up values link into the program with this reference; their initialiser has
    // already set the start-up thread's float mode.
    if (!fStartupFloatModeSet())
        fPlatformSetEngineFloatMode();
    CommandLine::StoreArguments(argc, argv);
    // The graphics back end is chosen before the engine heap exists: a driver it loads keeps
    // process-wide state until exit, which must not live on a heap that ends before that.
    ParkPictureRun::ChooseGraphicsBackEnd();
    GpuPlatform::Get();
    GameEntryFactory factory;
    return RunLoop(factory);
}
