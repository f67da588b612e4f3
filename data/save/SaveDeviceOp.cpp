// File operations of one save: the folder is checked on open, part files are read and written
// whole through 64 KB buffers. A write builds the whole new folder (its parts, then the index
// naming them) under a staging name and swaps it in by renames; a delete renames the folder away
// before removing it. A read refuses parts the index does not name.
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
// A part temporary of older builds, which wrote parts beside their files; never a valid part
// name, and never carried into a new folder.
constexpr const char* kTemporarySuffix = ".new";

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

bool IsTemporaryPart(const fStringA& name)
{
    return name.Length() > 4 && name.Substring(name.Length() - 4, 4) == fStringA(kTemporarySuffix);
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
    // The name is taken by its staging folder: the save appears under it only once written whole.
    for (uint32_t attempt = 0; attempt < kFolderAttempts; ++attempt)
    {
        const fStringA name = m_device->MakeFolderName(m_descriptor.GetSaveName());
        fStringA path;
        fPathCombine(path, m_device->GetFolder(), name, 0);
        const fStringA stage = m_device->StagePath(name);
        if (!fFileIO::DirectoryExists(path) && !fFileIO::FileExists(path) && fFileIO::CreateDirectory(stage))
        {
            m_folderPath = path;
            m_stagePath = stage;
            m_device->AddLiveStage(name);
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
    // A write cut between its two renames left the old save under its retired name.
    m_device->RestoreRetired(m_descriptor.GetFolderName());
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

// The device may be gone by now (its user removed while the operation was running): only the
// folder is removed. The device's note of the reservation is a name no other write draws again.
SaveDeviceOp_File::~SaveDeviceOp_File()
{
    if (m_stagePath.Length() != 0)
        fFileIO::DeleteDirectoryTree(m_stagePath);
}

void SaveDeviceOp_File::Close()
{
    ReleaseStage();
    if (m_state == SaveOpOpen)
        m_state = SaveOpIdle;
}

void SaveDeviceOp_File::ReleaseStage()
{
    // A new save that was never written leaves nothing behind.
    if (m_stagePath.Length() == 0)
        return;
    fFileIO::DeleteDirectoryTree(m_stagePath);
    m_device->RemoveLiveStage(m_descriptor.GetFolderName());
    m_stagePath = fStringA();
}

bool SaveDeviceOp_File::Delete()
{
    if (m_folderPath.Length() == 0)
    {
        Fail(SaveDeviceErrorAccessDenied);
        return false;
    }
    ReleaseStage();
    // Renamed away first, in one step: a delete cut short leaves no listed folder, only one the
    // next listing sweeps.
    const fStringA doomed = m_device->DeletingPath(m_descriptor.GetFolderName());
    if (fFileIO::DirectoryExists(doomed) && !fFileIO::DeleteDirectoryTree(doomed))
    {
        Fail(SaveDeviceErrorIo);
        return false;
    }
    if (!fFileIO::DirectoryExists(m_folderPath) || !fFileIO::MoveFile(m_folderPath, doomed) ||
        !fFileIO::DeleteDirectoryTree(doomed))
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

// A write builds the new folder whole and then swaps it in; a crash may cut any step short:
//   1. the staging folder (".new_" + name) gets every file of the save: the new parts, synced,
//      and the kept ones copied from the current folder (part temporaries of older builds and
//      the old index stay behind);
//   2. the index naming every part of the staging folder, under the next generation;
//   3. the current folder is renamed to ".old_" + name, the staging folder to the name, and the
//      old one is removed.
// Until step 3 the current folder is untouched; between its two renames the listing's sweep
// (SaveDevice_File) puts the old folder back, so a cut write leaves the old save or the new.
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
    const fStringA& name = m_descriptor.GetFolderName();
    const bool reserved = m_stagePath.Length() != 0;
    const fStringA stage = reserved ? m_stagePath : m_device->StagePath(name);
    if (!fFileIO::CreateDirectoryTree(m_device->GetFolder()))
    {
        Fail(SaveDeviceErrorIo);
        return;
    }
    // A staging folder left by a write cut short is never finished: it starts again empty.
    if (!reserved && fFileIO::DirectoryExists(stage) && !fFileIO::DeleteDirectoryTree(stage))
    {
        Fail(SaveDeviceErrorIo);
        return;
    }
    bool ok = fFileIO::DirectoryExists(stage) || fFileIO::CreateDirectory(stage);

    SavePartIndex previous;
    const bool hadIndex = ok && previous.Load(IndexPath()) == SavePartIndex::LoadResult::Valid;
    SavePartIndex index;
    index.SetGeneration(previous.GetGeneration() + 1);
    auto stagedPath = [&](const fStringA& file) {
        fStringA path;
        fPathCombine(path, stage, file, 0);
        return path;
    };

    // The files of the current folder that this write keeps.
    fArray<fStringA> kept;
    for (fFileFind find(m_folderPath, fStringA("*")); ok && find.GetState(); find.Next())
    {
        const fStringA& file = find.GetName();
        if (find.GetKind() == FileKindDirectory || file == fStringA(SavePartIndex::kFileName) || IsTemporaryPart(file))
            continue;
        if (IsPartFile(file))
        {
            const SaveBufferEntry* entry = map.Find(file.Substring(kPartPrefixLength, uint64_t(-1)));
            if (entry && (entry->mode == SaveBufferWrite || entry->mode == SaveBufferDelete))
                continue;
        }
        kept.PushBack(file);
    }
    // Deleting a part the save does not hold fails the write, unless the part may be missing.
    for (auto it = map.Entries().begin(); ok && it != map.Entries().end(); ++it)
        if (it->value->mode == SaveBufferDelete && !it->value->missingFileTolerance)
            ok = fFileIO::FileExists(PartPath(it->key));
    fMemoryStream bytes(true);
    for (uint64_t i = 0; ok && i < kept.Count(); ++i)
    {
        fStringA from;
        fPathCombine(from, m_folderPath, kept[i], 0);
        ok = ReadWhole(from, bytes) && WriteBlob(stagedPath(kept[i]), bytes);
        if (ok && IsPartFile(kept[i]))
        {
            const fStringA part = kept[i].Substring(kPartPrefixLength, uint64_t(-1));
            const SavePartIndex::Record* record = hadIndex ? previous.Find(part) : nullptr;
            // A kept part keeps the generation that wrote it; one the old index did not name
            // belongs to no finished write and is not named by the new one either.
            if (record || !hadIndex)
                index.Set(part, record ? record->generation : 0, bytes.GetSize(),
                          SavePartIndex::Crc(bytes.GetConstData(), bytes.GetSize()));
        }
    }
    for (auto it = map.Entries().begin(); ok && it != map.Entries().end(); ++it)
    {
        SaveBufferEntry& entry = *it->value;
        if (entry.mode != SaveBufferWrite)
            continue;
        ok = WriteBlob(stagedPath(fStringA::Concat(kPartPrefix, kPartPrefixLength, it->key.CStr(), it->key.Length())),
                       entry.stream);
        if (ok)
            index.Set(it->key, index.GetGeneration(), entry.stream.GetSize(),
                      SavePartIndex::Crc(entry.stream.GetConstData(), entry.stream.GetSize()));
    }
    ok = ok && index.Store(stagedPath(fStringA(SavePartIndex::kFileName)));

    // The swap: from here the staging folder is the whole new save.
    const fStringA retired = m_device->RetiredPath(name);
    const bool current = ok && fFileIO::DirectoryExists(m_folderPath);
    if (ok && fFileIO::DirectoryExists(retired))
        ok = fFileIO::DeleteDirectoryTree(retired);
    if (ok && current)
        ok = fFileIO::MoveFile(m_folderPath, retired);
    if (ok && !fFileIO::MoveFile(stage, m_folderPath))
    {
        // Put the old save back where it was.
        if (current)
            fFileIO::MoveFile(retired, m_folderPath);
        ok = false;
    }
    if (!ok)
    {
        fFileIO::DeleteDirectoryTree(stage);
        if (reserved)
        {
            m_device->RemoveLiveStage(name);
            m_stagePath = fStringA();
        }
        Fail(SaveDeviceErrorIo);
        return;
    }
    if (reserved)
    {
        m_device->RemoveLiveStage(name);
        m_stagePath = fStringA();
    }
    if (current)
        fFileIO::DeleteDirectoryTree(retired);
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
