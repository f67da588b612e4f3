// Folder names of new saves and the listing of the save folders on the file device.
#include "data/save/SaveDevice.h"

#include "data/save/SaveDesc.h"
#include "data/save/SaveDeviceOp.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fPath.h"

uint32_t SaveDevice::NextName()
{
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
    return SaveDevice::MakeFolderName(SaveDesc_File::SanitiseName(name));
}

SaveDeviceOp* SaveDevice_File::CreateOperation(const SaveDesc& descriptor)
{
    const SaveDesc_File* file = dynamic_cast<const SaveDesc_File*>(&descriptor);
    return new SaveDeviceOp_File(this, file ? *file : SaveDesc_File(this, descriptor.GetSaveName(), descriptor.GetTime(), fStringA()));
}

SaveDesc* SaveDevice_File::CreateDescriptor(const fStringA& saveName, const fCalendarTime& time)
{
    return new SaveDesc_File(this, saveName, time, fStringA());
}

namespace
{
bool IsLater(const fCalendarTime& a, const fCalendarTime& b)
{
    return a.year != b.year ? a.year > b.year : a.IsLaterThan(b);
}
} // namespace

int32_t SaveDevice_File::Enumerate(SaveEnumReceiver& receiver)
{
    for (fFileFind folders(m_folder, fStringA("*")); folders.GetState(); folders.Next())
    {
        const fStringA& name = folders.GetName();
        if (folders.GetKind() != FileKindDirectory || name.Length() <= 9 || name.CStr()[0] == '.')
            continue;
        fStringA saveName;
        if (!SaveDesc::ParseFolderName(name, saveName))
            continue;
        fStringA path;
        fPathCombine(path, m_folder, name, 0);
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
            written.nanoseconds = 0;
            if (IsLater(written, latest))
                latest = written;
        }
        SaveDesc_File found(this, saveName, latest, name);
        receiver.OnSaveFound(found);
    }
    m_state = SaveDeviceListed;
    return SaveDeviceListed;
}
