// Content paths: a root-relative content name made into the path the platform's content lives
// under (lower-case, normalised, optionally inside the platform folder "Win64").
#pragma once

#include "kestro/src/core/strings/fStringA.h"

namespace Resource
{
// A device or drive root is kept only while a device is mounted for it.
fStringA MakePlatformContentPath(const fStringA& name, bool withPlatformFolder);
}  // namespace Resource
