// The program's own version: text "a.b.c.d" and build number, from the version words the build
// gives the program. A read that fails leaves the record as it was.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

struct ExecutableVersion
{
    static constexpr uint32_t kBuildUnread = 0x7FFFFFFF;

    fStringA text;
    uint32_t build = kBuildUnread;

    // The running program's version words.
    bool Read();
    // Words of 0.0.0.0 give no version.
    bool ReadFrom(uint32_t mostSignificant, uint32_t leastSignificant);
};
