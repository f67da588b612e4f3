// The "\Run" mount of the game's working folder.
#include "Src/Game/Application/GameMountConfig.h"

#include <climits>
#include <cstring>
#include <unistd.h>

fStringA GameMountConfig::RunMountNativePath(const char* workingFolder)
{
    const size_t n = workingFolder ? strnlen(workingFolder, PATH_MAX) : 0;
    fStringA native = fStringA::FromChars(workingFolder ? workingFolder : "", n);
    // Room for the separator and the terminator.
    if (n != 0 && n < PATH_MAX - 2 && workingFolder[n - 1] != '/')
        native.AppendChars("/", 1);
    return native;
}

bool GameMountConfig::GetCurrentDirectory(fFileCurrentDirectory& out)
{
    out = fFileCurrentDirectory();
    out.path = fStringA("\\Run");
    char buffer[PATH_MAX];
    // A folder that cannot be read leaves the host path empty.
    if (getcwd(buffer, sizeof(buffer)))
        out.nativePath = RunMountNativePath(buffer);
    out.remote = false;
    return true;
}

GameMountConfig& GameMountConfig::Instance()
{
    static GameMountConfig s_instance;
    return s_instance;
}
