// File operations of one save: the folder is checked or created on open, part files are read and
// written whole through 64 KB buffers, and writes go through temporaries renamed into place.
#include "data/save/SaveDeviceOp.h"

#include "data/save/SaveBufferMap.h"
#include "data/save/SaveDevice.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fPath.h"

namespace
{
constexpr const char* kPartPrefix = "fsave_";
constexpr uint64_t kPartPrefixLength = 6;
// A part being written; never a valid part name, so listings skip it.
constexpr const char* kTemporarySuffix = ".new";

fStringA Temporary(const fStringA& path) { return fStringA::Concat(path.CStr(), path.Length(), kTemporarySuffix, 4); }

bool WriteBlob(const fStringA& path, fMemoryStream& blob)
{
    fFile file(path, FileOpenWrite | FileOpenCreate, SaveDeviceOp_File::kFileBuffer);
    if (!file.IsOpen())
        return false;
    const uint64_t size = blob.GetSize();
    if (!file.GetDevice() || !file.GetDevice()->Truncate(file.GetHandle(), size))
        return false;
    if (size && file.Write(blob.GetConstData(), size) != int64_t(size))
        return false;
    return file.Close();
}
} // namespace

SaveDeviceOp_File::SaveDeviceOp_File(SaveDevice_File* device, const SaveDesc_File& descriptor)
    : m_device(device), m_descriptor(descriptor)
{
    if (m_descriptor.GetFolderName().Length())
        fPathCombine(m_folderPath, m_device->GetFolder(), m_descriptor.GetFolderName(), 0);
}

void SaveDeviceOp_File::Fail(int32_t error)
{
    m_state = SaveOpFailed;
    if (m_error == SaveDeviceErrorNone)
        m_error = error;
}

fStringA SaveDeviceOp_File::PartPath(const fStringA& name) const
{
    fStringA path;
    fPathCombine(path, m_folderPath, fStringA::Concat(kPartPrefix, kPartPrefixLength, name.CStr(), name.Length()), 0);
    return path;
}

bool SaveDeviceOp_File::CreateUniqueFolder()
{
    if (!fFileIO::CreateDirectoryTree(m_device->GetFolder()))
        return false;
    for (uint32_t attempt = 0; attempt < kFolderAttempts; ++attempt)
    {
        const fStringA name = m_device->MakeFolderName(m_descriptor.GetSaveName());
        fStringA path;
        fPathCombine(path, m_device->GetFolder(), name, 0);
        if (fFileIO::CreateDirectory(path))
        {
            m_folderPath = path;
            m_descriptor.SetFolderName(name);
            return true;
        }
    }
    Fail(SaveDeviceErrorNoUniqueName);
    return false;
}

bool SaveDeviceOp_File::Open(int32_t mode)
{
    if (mode == SaveOpenNewFolder)
    {
        if (!CreateUniqueFolder())
        {
            Fail(SaveDeviceErrorIo);
            return false;
        }
        m_state = SaveOpOpen;
        return true;
    }
    // Without a folder name the path would be the device folder itself.
    if (m_folderPath.Length() == 0)
    {
        Fail(SaveDeviceErrorAccessDenied);
        return false;
    }
    fFileInfo info = {};
    const bool exists = fFileIO::GetFileInfo(m_folderPath, &info) && info.valid == 1;
    if (exists && info.kind != FileKindDirectory)
    {
        Fail(SaveDeviceErrorAccessDenied);
        return false;
    }
    if (exists && mode == SaveOpenDelete && !Delete())
        return false;
    if (!exists && mode == SaveOpenExisting)
    {
        Fail(SaveDeviceErrorAccessDenied);
        return false;
    }
    m_state = SaveOpOpen;
    return true;
}

bool SaveDeviceOp_File::Delete()
{
    if (m_folderPath.Length() == 0)
    {
        Fail(SaveDeviceErrorAccessDenied);
        return false;
    }
    if (!fFileIO::DeleteDirectoryTree(m_folderPath))
    {
        Fail(SaveDeviceErrorIo);
        return false;
    }
    return true;
}

void SaveDeviceOp_File::ReadEntries(SaveBufferMap& map)
{
    if (m_state != SaveOpOpen)
    {
        Fail(SaveDeviceErrorNotOpen);
        return;
    }
    for (auto it = map.Entries().begin(); it != map.Entries().end(); ++it)
    {
        SaveBufferEntry& entry = *it->value;
        if (entry.mode != SaveBufferRead)
            continue;
        fFile file(PartPath(it->key), FileOpenRead, kFileBuffer);
        if (!file.IsOpen())
        {
            if (entry.missingFileTolerance)
                continue;
            Fail(SaveDeviceErrorIo);
            return;
        }
        const int64_t size = file.GetSize();
        bool ok = size >= 0;
        if (ok && size > 0)
        {
            entry.stream.SetSize(uint64_t(size), false);
            ok = entry.stream.GetSize() == uint64_t(size) && entry.stream.GetData() &&
                 file.Read(entry.stream.GetData(), uint64_t(size)) == size;
        }
        entry.stream.SetPosition(0);
        if (!ok)
        {
            Fail(SaveDeviceErrorIo);
            return;
        }
    }
}

void SaveDeviceOp_File::WriteEntries(SaveBufferMap& map)
{
    if (m_state != SaveOpOpen)
    {
        Fail(SaveDeviceErrorNotOpen);
        return;
    }
    fArray<fStringA> written;  // part names whose temporary is complete
    bool ok = true;
    for (auto it = map.Entries().begin(); ok && it != map.Entries().end(); ++it)
    {
        if (it->value->mode != SaveBufferWrite)
            continue;
        const fStringA temporary = Temporary(PartPath(it->key));
        ok = fFileIO::CreateDirectoryTree(m_folderPath) && WriteBlob(temporary, it->value->stream);
        if (ok)
            written.PushBack(it->key);
        else
            fFileIO::DeleteFile(temporary);
    }
    // All parts are whole: each rename syncs its file and replaces the old part.
    uint64_t placed = 0;
    for (; ok && placed < written.Count(); ++placed)
        ok = fFileIO::ReplaceFile(Temporary(PartPath(written[placed])), PartPath(written[placed]));
    if (!ok)
    {
        for (uint64_t i = placed; i < written.Count(); ++i)
            fFileIO::DeleteFile(Temporary(PartPath(written[i])));
        Fail(SaveDeviceErrorIo);
        return;
    }
    for (auto it = map.Entries().begin(); it != map.Entries().end(); ++it)
    {
        if (it->value->mode == SaveBufferDelete && !fFileIO::DeleteFile(PartPath(it->key)) &&
            !it->value->missingFileTolerance)
            ok = false;
    }
    if (!ok)
        Fail(SaveDeviceErrorIo);
}

void SaveDeviceOp_File::ListEntries(SaveBufferMap& map)
{
    if (m_state != SaveOpOpen)
    {
        Fail(SaveDeviceErrorNotOpen);
        return;
    }
    for (fFileFind find(m_folderPath, fStringA("*")); find.GetState(); find.Next())
    {
        const fStringA& name = find.GetName();
        if (find.GetKind() == FileKindDirectory || name.Length() <= kPartPrefixLength ||
            !(name.Substring(0, kPartPrefixLength) == fStringA(kPartPrefix)))
            continue;
        map.Insert(name.Substring(kPartPrefixLength, uint64_t(-1)), SaveBufferListed);
    }
}
