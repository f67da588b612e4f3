// File operations of one save: the folder is checked or created on open, part files are read and
// written whole through 64 KB buffers, and writes go through synced temporaries renamed into
// place, with the folder's part index written last; a read refuses parts the index does not name.
#include "data/save/SaveDeviceOp.h"

#include "data/save/SaveBufferMap.h"
#include "data/save/SaveDevice.h"
#include "data/save/SavePartIndex.h"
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

// The blob is on the disk when this returns true: written, flushed and synced.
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
    if (!file.FlushWriteBuffer() || !file.GetDevice()->Flush(file.GetHandle()))
        return false;
    return file.Close();
}

// The whole file, or false.
bool ReadWhole(const fStringA& path, fMemoryStream& into)
{
    fFile file(path, FileOpenRead, SaveDeviceOp_File::kFileBuffer);
    if (!file.IsOpen())
        return false;
    const int64_t size = file.GetSize();
    if (size < 0)
        return false;
    into.SetSize(uint64_t(size), false);
    into.SetPosition(0);
    return size == 0 ||
           (into.GetSize() == uint64_t(size) && into.GetData() && file.Read(into.GetData(), uint64_t(size)) == size);
}

bool IsPartFile(const fStringA& name)
{
    return name.Length() > kPartPrefixLength && name.Substring(0, kPartPrefixLength) == fStringA(kPartPrefix) &&
           SaveBufferMap::IsValidName(name.Substring(kPartPrefixLength, uint64_t(-1)));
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

fStringA SaveDeviceOp_File::IndexPath() const
{
    fStringA path;
    fPathCombine(path, m_folderPath, fStringA(SavePartIndex::kFileName), 0);
    return path;
}

void SaveDeviceOp_File::ReadEntries(SaveBufferMap& map)
{
    if (m_state != SaveOpOpen)
    {
        Fail(SaveDeviceErrorNotOpen);
        return;
    }
    // A folder without an index was written before indexes existed, or never held a whole
    // write: its parts are taken as they are. With an index, a part file it does not name
    // belongs to no finished write and reads as an empty part (no data), and a named part whose
    // bytes differ from its record comes from another write (or is damaged): the folder is refused.
    SavePartIndex index;
    const SavePartIndex::LoadResult indexed = index.Load(IndexPath());
    if (indexed == SavePartIndex::LoadResult::Damaged)
    {
        Fail(SaveDeviceErrorMixedParts);
        return;
    }
    const bool checked = indexed == SavePartIndex::LoadResult::Valid;
    for (auto it = map.Entries().begin(); it != map.Entries().end(); ++it)
    {
        SaveBufferEntry& entry = *it->value;
        if (entry.mode != SaveBufferRead)
            continue;
        const fStringA path = PartPath(it->key);
        const bool present = fFileIO::FileExists(path);
        if (!present && entry.missingFileTolerance)
            continue;
        if (present && checked && !index.Find(it->key))
        {
            entry.stream.SetSize(0, false);
            entry.stream.SetPosition(0);
            continue;
        }
        const bool read = present && ReadWhole(path, entry.stream);
        entry.stream.SetPosition(0);
        if (!read)
        {
            Fail(SaveDeviceErrorIo);
            return;
        }
        if (checked && !index.Matches(it->key, entry.stream.GetConstData(), entry.stream.GetSize()))
        {
            Fail(SaveDeviceErrorMixedParts);
            return;
        }
    }
}

void SaveDeviceOp_File::RemoveStaleTemporaries()
{
    fArray<fStringA> stale;
    for (fFileFind find(m_folderPath, fStringA("*")); find.GetState(); find.Next())
    {
        const fStringA& name = find.GetName();
        if (find.GetKind() != FileKindDirectory && name.Length() > 4 + kPartPrefixLength &&
            name.Substring(0, 5) == fStringA("fsave") && name.Substring(name.Length() - 4, 4) == fStringA(kTemporarySuffix))
        {
            fStringA path;
            fPathCombine(path, m_folderPath, name, 0);
            stale.PushBack(path);
        }
    }
    for (const fStringA& path : stale)
        fFileIO::DeleteFile(path);
}

bool SaveDeviceOp_File::IndexFromFolder(SavePartIndex& index) const
{
    fArray<fStringA> parts;
    for (fFileFind find(m_folderPath, fStringA("*")); find.GetState(); find.Next())
        if (find.GetKind() != FileKindDirectory && IsPartFile(find.GetName()))
            parts.PushBack(find.GetName().Substring(kPartPrefixLength, uint64_t(-1)));
    fMemoryStream bytes(true);
    for (const fStringA& name : parts)
    {
        if (!ReadWhole(PartPath(name), bytes))
            return false;
        index.Set(name, 0, bytes.GetSize(), SavePartIndex::Crc(bytes.GetConstData(), bytes.GetSize()));
    }
    return true;
}

// A write commits in four steps, each of which a crash may cut short:
//   1. every new part goes to a synced temporary beside its file (stale ones from an earlier
//      cut are removed first);
//   2. a folder without an index gets one naming the parts it holds now;
//   3. the temporaries are renamed over their parts, then the deleted parts go;
//   4. the index naming the new parts, under the next generation, replaces the old one.
// Until step 4 the index names the old parts, so a folder cut in step 3 mixes two writes and
// every read of it is refused; after step 4 it loads as the new write.
void SaveDeviceOp_File::WriteEntries(SaveBufferMap& map)
{
    if (m_state != SaveOpOpen)
    {
        Fail(SaveDeviceErrorNotOpen);
        return;
    }
    bool changes = false;
    for (auto it = map.Entries().begin(); it != map.Entries().end(); ++it)
        changes |= it->value->mode == SaveBufferWrite || it->value->mode == SaveBufferDelete;
    if (!changes)
        return;
    RemoveStaleTemporaries();

    fArray<fStringA> written;  // part names whose temporary is whole and synced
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

    SavePartIndex index;
    if (ok && fFileIO::DirectoryExists(m_folderPath))
    {
        const SavePartIndex::LoadResult indexed = index.Load(IndexPath());
        if (indexed == SavePartIndex::LoadResult::Missing)
            ok = IndexFromFolder(index) && index.Store(IndexPath());
    }

    // placed: the parts renamed into place; every temporary from there on is still beside its part.
    uint64_t placed = 0;
    while (ok && placed < written.Count())
    {
        if (fFileIO::ReplaceFile(Temporary(PartPath(written[placed])), PartPath(written[placed])))
            ++placed;
        else
            ok = false;
    }
    if (!ok)
    {
        for (uint64_t i = placed; i < written.Count(); ++i)
            fFileIO::DeleteFile(Temporary(PartPath(written[i])));
        Fail(SaveDeviceErrorIo);
        return;
    }

    const uint64_t generation = index.GetGeneration() + 1;
    index.SetGeneration(generation);
    for (auto it = map.Entries().begin(); it != map.Entries().end(); ++it)
    {
        SaveBufferEntry& entry = *it->value;
        if (entry.mode == SaveBufferWrite)
            index.Set(it->key, generation, entry.stream.GetSize(),
                      SavePartIndex::Crc(entry.stream.GetConstData(), entry.stream.GetSize()));
        else if (entry.mode == SaveBufferDelete)
        {
            const fStringA path = PartPath(it->key);
            if (!fFileIO::DeleteFile(path) && !entry.missingFileTolerance)
                ok = false;
            if (!fFileIO::FileExists(path))
                index.Remove(it->key);
        }
    }
    if (fFileIO::DirectoryExists(m_folderPath) && !index.Store(IndexPath()))
        ok = false;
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
