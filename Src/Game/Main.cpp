// Program entry of QLM.final: stores the UTF-8 command line and runs the game's entry on RunLoop.
#include "Src/Game/Application/GameMain.h"
#include "Src/Game/Application/ParkPictureRun.h"
#include "Src/Game/Application/QuitSignals.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/startup/StartupGlobals.h"
#include "kestro/src/platform/FloatingPointMode.h"
#include "kestro/src/platform/gpu/GpuPlatform.h"

namespace
{
// The quit handlers go in before any initialiser runs: the libraries' and the program's static
// initialisers (thousands of relocations, registrations, the C++ run time) take milliseconds, and
// a quit request in them must be seen at the first frame rather than kill the process. The
// dynamic loader runs the program's pre-initialisers first, after relocation, before any library's
// initialiser; the handlers touch only a constant-initialised flag. The sanitizers' run times start
// in pre-initialisers of their own and intercept sigaction: their builds install in main.
#if !defined(KESTRO_ASAN) && !defined(KESTRO_TSAN)
void InstallQuitSignalsFirst(int, char**, char**)
{
    QuitSignals::Install();
}
__attribute__((section(".preinit_array"), used)) void (*const g_quitSignalsPreinit)(int, char**, char**) = &InstallQuitSignalsFirst;
#endif
} // namespace

int main(int argc, char** argv)
{
    // Again (the pre-initialiser's install is kept): a program linked without its pre-initialisers
    // still has them before anything slow loads.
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
