// The eight integer field kinds (int8 to uint64): bounds, defaults, and values given as numbers,
// enumeration names or lists of flag names. Every bound and value is a signed 64-bit integer until
// it is stored as the kind's type; uint64 fields hold only the non-negative half.
#pragma once

#include "data/spec/SpecField.h"

class PrefabResourceLookup;

// kind is one of the eight integer kinds.
SpecFieldCompiler* MakeIntegerFieldCompiler(int32_t kind, PrefabResourceLookup* lookup);
SpecValueType* MakeIntegerValueType(int32_t kind);
