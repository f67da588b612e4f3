// Pending file saves and the save-system buffer of a world.
#include "data/serialisation/WorldSaveRequests.h"

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/log/fLog.h"

KESTRO_LOG_CHANNEL_EXTERN(g_logSerialisation);

namespace Serialisation
{
namespace
{
const uint32_t g_requestsTypeId = fTakeWorldServiceTypeId();
}

uint32_t WorldSaveRequests::ServiceTypeId() { return g_requestsTypeId; }

WorldSaveRequests::~WorldSaveRequests() { delete m_buffer; }

void WorldSaveRequests::RequestSave(const fStringA& path)
{
    m_pendingPath = path;
    m_completed = false;
}

void WorldSaveRequests::ClearOutcome()
{
    m_completed = false;
    m_result = false;
    m_error.Release();
}

void WorldSaveRequests::DoPendingSaveRequests()
{
    if (m_pendingPath.Length() == 0 || !m_registry)
        return;
    // No undo operation may change the world while it is written; tried again next time.
    if (m_undo && m_undo->IsOperationInProgress())
        return;
    m_error.Release();
    m_result = m_registry->SaveWorldToFile(m_pendingPath, m_error);
    m_pendingPath.Release();
    m_completed = true;
}

bool WorldSaveRequests::SetSavesystemBuffer(fBinaryStream& source)
{
    delete m_buffer;
    m_buffer = new fMemoryStream(false, false);
    if (source.HasSize())
        m_buffer->Reserve(source.GetSize());
    m_buffer->AppendFrom(source);
    m_buffer->SetFixed(true);
    return true;
}

bool WorldSaveRequests::LoadFromSavesystemBuffer()
{
    if (!m_buffer || !m_registry)
        return false;
    BinaryReader reader(m_buffer->GetConstData(), m_buffer->GetSize());
    reader.SetOwner(m_owner);
    fStringA why;
    const bool result = m_registry->ReadWorld(reader, false, &why);
    // A refused save leaves the world as it was; the line says which part of it did not read.
    if (!result)
        fLogError(g_logSerialisation, "Serialisation", "World '%s': the saved game's world refused: %s",
                  m_registry->GetName().CStr() ? m_registry->GetName().CStr() : "", why.IsEmpty() ? "it does not read" : why.CStr());
    delete m_buffer;
    m_buffer = nullptr;
    return result;
}
} // namespace Serialisation
