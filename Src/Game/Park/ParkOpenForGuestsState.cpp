// The open-for-guests flag and its save.
#include "Src/Game/Park/ParkOpenForGuestsState.h"

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

const uint32_t ParkOpenForGuestsState::kServiceTypeId = fTakeWorldServiceTypeId();

void ParkOpenForGuestsState::Save(Serialisation::Writer& writer)
{
    writer.WriteUInt(IsOpen() ? 1u : 0u, 1);
}

void ParkOpenForGuestsState::Load(Serialisation::Reader& reader, uint32_t)
{
    SetOpen(reader.ReadUInt(1) != 0);
}
