// The game's mount configuration: the host's mounts as the engine's default has them, with the
// process's working folder mounted as "\Run".
#pragma once

#include "kestro/src/core/files/fFileSystemConfig.h"

class GameMountConfig final : public fFileSystemDefaultConfig
{
public:
    bool GetCurrentDirectory(fFileCurrentDirectory& out) override;

    // The run mount's host folder for a working folder: '/' is appended unless the folder is
    // empty, already ends in '/' or leaves no room in a PATH_MAX buffer.
    static fStringA RunMountNativePath(const char* workingFolder);
    static GameMountConfig& Instance();
};
