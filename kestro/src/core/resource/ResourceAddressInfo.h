// Where a byte of loaded resource data came from, as the archive's debug data describes it.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

struct ResourceAddressInfo
{
    uint8_t found = 0;
    fStringA rootList;
    fStringA filePath;
    fStringA archiveName;
    fStringA resourceName;
    fStringA sourcePath;
    fStringA itemFolderPath;
    uint64_t wordA = 0;
    uint64_t wordB = 0;
    fStringA itemPath;
    uint32_t itemPathHash = 0;
    int32_t spanWord = -1;
};
