// Layout check of a "supportset" datum read in place: every table, count and name lies in the
// archive's own bytes, no piece type has more legs than the runtime holds and every leg's column
// type is -1 or one of the set's.
#pragma once

#include "kestro/src/core/resource/ResourceDataCheck.h"

namespace Game::Supports
{
bool CheckSupportSetData(const ResourceDataCheck& check, const void* data);
} // namespace Game::Supports
