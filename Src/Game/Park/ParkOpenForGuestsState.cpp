// The open-for-guests flag and its save.
#include "Src/Game/Park/ParkOpenForGuestsState.h"

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

const uint32_t ParkOpenForGuestsState::kServiceTypeId = fTakeWorldServiceTypeId();

void ParkOpenForGuestsState::Save(Serialisation::Writer& writer)
{
    writer.WriteUInt(IsOpen() ? 1u : 0u, 1);
}

bool ParkOpenForGuestsState::Stage(Serialisation::Reader& reader, uint32_t)
{
    // Only staged fields change here; the live flag waits for Load, and a failed read leaves
    // m_staged false.
    m_stagedOpen = reader.ReadUInt(1) != 0;
    m_staged = !reader.HasFailed();
    return m_staged;
}

void ParkOpenForGuestsState::Load(Serialisation::Reader& reader, uint32_t savedVersion)
{
    // A bit already staged is not read again; if staging here fails, the current flag stays.
    if (!m_staged && !Stage(reader, savedVersion))
        return;
    m_staged = false;
    SetOpen(m_stagedOpen);
}
