// The records that name a save operation and a save: requests handed to the save system and the
// tokens that scripts hold for saves, listed or still to be made.
#pragma once

#include "data/save/SaveDesc.h"
#include "data/serialisation/SaveSuspension.h"
#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/refcount/fSharedHandle.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

using SaveUserRef = fRefHandle<SaveUser>;
using SaveDescHandle = fSharedHandle<SaveDesc>;

enum class SaveRequestType : int32_t
{
    None = 0,
    Load = 1,
    Save = 2,
    Autosave = 3,
    Delete = 4,
};

enum SaveRequestFlags : uint32_t
{
    SaveFlagWarnOnOverwrite = 0x1,
    SaveFlagIgnoreExisting = 0x2,
    SaveFlagNewDescriptor = 0x8,  // set by the system: the operation made the descriptor
    SaveFlagDescriptionOnly = 0x10,
    SaveFlagCheckIn = 0x20,
    SaveFlagUnique = 0x40,  // a new save gets the fixed folder of its name
};

enum SaveLocation : int32_t
{
    SaveLocationLocal = 0,
    SaveLocationCloud = 1,
};

struct SaveSystemRequest
{
    SaveRequestType kind = SaveRequestType::None;
    SaveUserRef user;
    int32_t saveType = -1;
    fStringA customName;
    int32_t location = SaveLocationLocal;
    SaveDescHandle descriptor;  // empty for a new save
    uint32_t flags = 0;
    int32_t userData = 0;
};

// A save token: an existing save (descriptor) or a save still to be made (type and custom name).
struct LuaSaveRequest
{
    SaveDescHandle descriptor;
    SaveUserRef user;
    int32_t location = SaveLocationLocal;
    int32_t saveType = -1;
    fStringA customName;
};
