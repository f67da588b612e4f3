// Save tests' helpers: bytes written by a binary writer, and the entity ids a load hands out.
#pragma once

#include "data/serialisation/SaveEntityIDs.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace SaveBytes
{
using Bytes = std::vector<uint8_t>;

inline Bytes WriteBytes(const std::function<void(Serialisation::BinaryWriter&)>& f, Serialisation::EntityIDTable* ids)
{
    fMemoryStream stream;
    Serialisation::BinaryWriter w(&stream);
    w.SetEntityIDTable(ids);
    f(w);
    const uint8_t* data = static_cast<const uint8_t*>(stream.GetData());
    return Bytes(data, data + stream.GetSize());
}

// Loaded entities take new ids from 5000 up, one per saved index.
inline Serialisation::LoadedEntityIDs LoadedIds(uint32_t count)
{
    Serialisation::LoadedEntityIDs ids;
    ids.Table().PushBack(0);
    for (uint32_t i = 1; i <= count; ++i)
        ids.Table().PushBack(5000 + i);
    return ids;
}
} // namespace SaveBytes
