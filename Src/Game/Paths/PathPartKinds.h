// The part kinds' entries of the "Paths" save tables: one reader and one old-form writer per
// kind (spline segment, plaza, join part).
#pragma once

#include "Src/Game/Paths/PathsSaveFormat.h"

namespace Game::PathsLib
{
PathPartReaderTable PathPartKindReaders();
PathPartWriterTable PathPartKindWriters();
} // namespace Game::PathsLib
