// The park part of park saves.
#include "Src/Game/Save/ParkDataSaveHandler.h"

#include "data/serialisation/SerialisationWriter.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/files/fZlibStream.h"

#include <cstring>

namespace
{
constexpr uint64_t kReadStep = 16384;

// Everything the source gives, at most `limit` bytes; false when the source holds more.
bool ReadAll(fBinaryStream& source, fArray<uint8_t>& out, uint64_t limit)
{
    uint8_t step[kReadStep];
    while (!source.AtEnd())
    {
        const uint64_t got = source.Read(step, sizeof step);
        if (got == 0)
            break;
        const uint64_t at = out.Count();
        if (at + got > limit)
            return false;
        out.Resize(at + got);
        memcpy(out.Data() + at, step, got);
    }
    return true;
}
} // namespace

bool ParkDataSaveHandler::Save(SaveUser*, const SaveSystemRequest&, fBinaryStream& stream)
{
    Serialisation::WorldSaveRequests* target = Target();
    Serialisation::WorldSerialisation* world = target ? target->GetRegistry() : nullptr;
    if (!world)
        return false;
    // The world goes into memory value by value (stores in place), then through zlib in one
    // piece: through the deflate stream each value of a few bytes would be its own write.
    fMemoryStream plain(stream.GetSwap(), stream.GetSecondFlag());
    {
        Serialisation::BinaryWriter writer(&plain);
        world->WriteWorld(writer);
    }
    fZlibStream deflate(&stream, fZlibStream::kUnlimited, fZlibStream::kUnlimited, kCompressionLevel);
    deflate.SetSwap(stream.GetSwap());
    deflate.SetSecondFlag(stream.GetSecondFlag());
    if (plain.GetSize() != 0)
        deflate.Write(plain.GetConstData(), plain.GetSize());
    deflate.Finish();
    // A world that wrote nothing, or bytes that never reached the stream, is no save.
    return !deflate.Failed() && deflate.GetTotalIn() != 0 && deflate.GetTotalOut() != 0;
}

int32_t ParkDataSaveHandler::Load(SaveUser*, const SaveSystemRequest&, uint32_t format, fBinaryStream& stream)
{
    if (format != kFormatPlain && format != kFormatCompressed)
        return kNotHandled;
    Serialisation::WorldSaveRequests* target = Target();
    if (!target)
        return kFailed;
    fArray<uint8_t> bytes;
    bool read;
    if (format == kFormatCompressed)
    {
        // One byte past the limit tells a save at the limit from one beyond it.
        fZlibStream inflate(&stream, fZlibStream::kUnlimited, m_inflateLimit + 1, kCompressionLevel);
        inflate.SetSwap(stream.GetSwap());
        inflate.SetSecondFlag(stream.GetSecondFlag());
        read = ReadAll(inflate, bytes, m_inflateLimit) && !inflate.Failed();
    }
    else
        read = ReadAll(stream, bytes, m_inflateLimit);
    if (!read)
        return kFailed;
    fMemoryStream buffered(bytes.Data(), bytes.Count(), stream.GetSwap(), stream.GetSecondFlag());
    return target->SetSavesystemBuffer(buffered) ? kLoaded : kFailed;
}
