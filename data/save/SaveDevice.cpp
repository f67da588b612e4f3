// Folder names of new saves and the listing of the save folders on the file device.
#include "data/save/SaveDevice.h"

#include "data/save/SaveDesc.h"
#include "data/save/SaveDeviceOp.h"
#include "data/save/SavePartIndex.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fPath.h"

#include <atomic>

// Names save folders and reports the ones on disk that hold a finished save. Enumerate first
// sweeps the dot-prefixed leftovers of writes and deletes, so an old save the sweep puts back is
// listed in the same pass. It then filters folders by name and by content and hands the receiver a
// temporary descriptor of each one left. The path helpers and the list of live stages are shared
// with the operations that write and delete: both sides build the same prefixed names, and a
// registered stage survives sweeps until it is taken off the list.
SaveDevice::SaveDevice(int32_t kind, uint32_t seed) : m_kind(kind), m_generator(seed ? seed : 1)
{
    // Relaxed order is enough because only the uniqueness of the number matters. Counting starts
    // at 1, so 0 can stand for no device.
    static std::atomic<uint64_t> s_nextSaveDeviceSerial{1};
    m_serial = s_nextSaveDeviceSerial.fetch_add(1, std::memory_order_relaxed);
}

uint32_t SaveDevice::NextName()
{
    // The shifts and xors turn 0 into 0 forever, which is why the constructor replaces a seed of 0
    // with 1. From state 1 the first step gives 0x2001, the second changes nothing and the third
    // gives 0x42021, so the first folder name starts with "00042021_".
    uint32_t x = m_generator;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    m_generator = x;
    return x;
}

fStringA SaveDevice::MakeFolderName(const fStringA& name) { return String::Format("%08X_%s", NextName(), name.CStr()); }

fStringA SaveDevice_File::MakeFolderName(const fStringA& name)
{
    // The qualified call reaches the base version directly; an unqualified one would come back
    // here through the virtual call.
    return SaveDevice::MakeFolderName(SaveDesc_File::SanitiseName(name));
}

SaveDeviceOp* SaveDevice_File::CreateOperation(const SaveDesc& descriptor)
{
    // A descriptor of another type has no folder name to offer, so the operation gets an empty one
    // and its Open then accepts only the new-folder mode.
    const SaveDesc_File* file = dynamic_cast<const SaveDesc_File*>(&descriptor);
    return new SaveDeviceOp_File(this, file ? *file : SaveDesc_File(this, descriptor.GetSaveName(), descriptor.GetTime(), fStringA()));
}

SaveDesc* SaveDevice_File::CreateDescriptor(const fStringA& saveName, const fCalendarTime& time)
{
    return new SaveDesc_File(this, saveName, time, fStringA());
}

namespace
{
constexpr const char* kStagePrefix = ".new_";
constexpr const char* kRetiredPrefix = ".old_";
constexpr const char* kDeletingPrefix = ".del_";
// All three prefixes have this length. Building a path, testing a prefix and cutting it off again
// rely on it, so a prefix of another length would break the way back to the save's name.
constexpr uint64_t kFolderPrefixLength = 5;

bool IsLater(const fCalendarTime& a, const fCalendarTime& b)
{
    return a.year != b.year ? a.year > b.year : a.IsLaterThan(b);
}

fStringA PrefixedPath(const fStringA& folder, const char* prefix, const fStringA& name)
{
    fStringA path;
    fPathCombine(path, folder, fStringA::Concat(prefix, kFolderPrefixLength, name.CStr(), name.Length()), 0);
    return path;
}

bool HasPrefix(const fStringA& name, const char* prefix)
{
    // The strict comparison refuses a bare prefix, so a match leaves at least one character of
    // save folder name.
    return name.Length() > kFolderPrefixLength && name.Substring(0, kFolderPrefixLength) == fStringA(prefix);
}

// A folder holds a whole save: every part its index names is there at its size (the read checks
// the bytes), or it has no index and holds parts and no part temporaries (written before
// indexes). An empty folder, or one with a damaged index, is what a write cut short left.
bool HoldsWholeSave(const fStringA& path)
{
    fStringA indexPath;
    fPathCombine(indexPath, path, fStringA(SavePartIndex::kFileName), 0);
    SavePartIndex index;
    const SavePartIndex::LoadResult loaded = index.Load(indexPath);
    if (loaded == SavePartIndex::LoadResult::Damaged)
        return false;
    if (loaded == SavePartIndex::LoadResult::Valid)
    {
        // Only existence, kind and size are compared here, which keeps a listing from reading
        // whole parts. A valid index without records passes: it describes a save with no parts.
        for (const SavePartIndex::Record& record : index.Records())
        {
            fStringA part;
            fPathCombine(part, path, fStringA::Concat("fsave_", 6, record.name.CStr(), record.name.Length()), 0);
            fFileInfo info = {};
            if (!fFileIO::GetFileInfo(part, &info) || info.valid != 1 || info.kind == FileKindDirectory ||
                uint64_t(info.size) != record.size)
                return false;
        }
        return true;
    }
    bool parts = false;
    for (fFileFind files(path, fStringA("*")); files.GetState(); files.Next())
    {
        const fStringA& file = files.GetName();
        if (files.GetKind() == FileKindDirectory || file.Length() <= 6 || !(file.Substring(0, 6) == fStringA("fsave_")))
            continue;
        // One temporary refuses the folder, even when finished parts were seen before it:
        // "fsave_a" beside "fsave_b.new" is not listed.
        if (file.Length() > 4 && file.Substring(file.Length() - 4, 4) == fStringA(".new"))
            return false;
        parts = true;
    }
    return parts;
}
} // namespace

// The staging folder sits beside the save's own folder, so it goes into place by a rename within
// one parent: "00042021_Slot" is built as ".new_00042021_Slot".
fStringA SaveDevice_File::StagePath(const fStringA& folderName) const { return PrefixedPath(m_folder, kStagePrefix, folderName); }

fStringA SaveDevice_File::RetiredPath(const fStringA& folderName) const
{
    return PrefixedPath(m_folder, kRetiredPrefix, folderName);
}

fStringA SaveDevice_File::DeletingPath(const fStringA& folderName) const
{
    return PrefixedPath(m_folder, kDeletingPrefix, folderName);
}

void SaveDevice_File::RemoveLiveStage(const fStringA& folderName)
{
    for (uint64_t i = 0; i < m_liveStages.Count(); ++i)
        if (m_liveStages[i] == folderName)
        {
            m_liveStages.Erase(i);
            return;
        }
}

void SaveDevice_File::RestoreRetired(const fStringA& folderName)
{
    if (folderName.Length() == 0)
        return;
    fStringA savePath;
    fPathCombine(savePath, m_folder, folderName, 0);
    const fStringA retired = RetiredPath(folderName);
    // The retired folder moves back only while nothing stands under the save's name, so a new save
    // already swapped in is not replaced by the older one.
    if (!fFileIO::DirectoryExists(savePath) && fFileIO::DirectoryExists(retired))
        fFileIO::MoveFile(retired, savePath);
}

void SaveDevice_File::SweepInterrupted()
{
    // Names are collected before anything is touched, because the second loop deletes and renames
    // entries of the very folder being searched.
    fArray<fStringA> names;
    for (fFileFind folders(m_folder, fStringA("*")); folders.GetState(); folders.Next())
        if (folders.GetKind() == FileKindDirectory && folders.GetName().CStr()[0] == '.')
            names.PushBack(folders.GetName());
    for (const fStringA& name : names)
    {
        const fStringA save = name.Substring(kFolderPrefixLength, uint64_t(-1));
        fStringA path, savePath;
        fPathCombine(path, m_folder, name, 0);
        fPathCombine(savePath, m_folder, save, 0);
        if (HasPrefix(name, kStagePrefix))
        {
            bool live = false;
            // Reservations are kept without the prefix, hence the comparison with the cut name.
            // Deleting a live stage would give up a name that an open operation still holds.
            for (const fStringA& reserved : m_liveStages)
                live |= reserved == save;
            if (!live)
                fFileIO::DeleteDirectoryTree(path);
        }
        else if (HasPrefix(name, kDeletingPrefix))
            fFileIO::DeleteDirectoryTree(path);
        else if (HasPrefix(name, kRetiredPrefix))
        {
            // Cut between the swap's renames: the old save goes back; otherwise it is garbage.
            if (fFileIO::DirectoryExists(savePath))
                fFileIO::DeleteDirectoryTree(path);
            else
                fFileIO::MoveFile(path, savePath);
        }
    }
}

int32_t SaveDevice_File::Enumerate(SaveEnumReceiver& receiver)
{
    SweepInterrupted();
    for (fFileFind folders(m_folder, fStringA("*")); folders.GetState(); folders.Next())
    {
        const fStringA& name = folders.GetName();
        // Eight digits and '_' make nine characters, so "00042021_" has no save name and is
        // skipped, while "00042021_A" goes on to the parser.
        if (folders.GetKind() != FileKindDirectory || name.Length() <= 9 || name.CStr()[0] == '.')
            continue;
        fStringA saveName;
        if (!SaveDesc::ParseFolderName(name, saveName))
            continue;
        fStringA path;
        fPathCombine(path, m_folder, name, 0);
        if (!HoldsWholeSave(path))
            continue;
        // This starting value is what gets reported when no file in the folder yields a time.
        fCalendarTime latest;  // 1 January 1601 00:00:00
        for (fFileFind files(path, fStringA("*.*")); files.GetState(); files.Next())
        {
            if (files.GetKind() == FileKindDirectory)
                continue;
            fStringA filePath;
            fPathCombine(filePath, path, files.GetName(), 0);
            fFileInfo info = {};
            if (!fFileIO::GetFileInfo(filePath, &info))
                continue;
            fCalendarTime written = fCalendarFromFileTime(uint64_t(info.writeTime));
            // Dropped before the comparison, so files written within the same second count as
            // equally late and the listed time has whole seconds.
            written.nanoseconds = 0;
            if (IsLater(written, latest))
                latest = written;
        }
        // The folder name travels with the parsed save name, so an operation made from this
        // descriptor opens this very folder instead of drawing a new name.
        SaveDesc_File found(this, saveName, latest, name);
        receiver.OnSaveFound(found);
    }
    m_state = SaveDeviceListed;
    return SaveDeviceListed;
}
