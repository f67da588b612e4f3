// Program entry of QLM.final: stores the command line and runs the application on RunLoop.
#include "GameApplication.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/RunLoop.h"

int main(int argc, char** argv)
{
    CommandLine::StoreArguments(argc, argv);
    GameApplicationFactory factory;
    return RunLoop(factory);
}
