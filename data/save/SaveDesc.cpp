// Descriptor equality, names and debug text.
#include "data/save/SaveDesc.h"

#include "data/save/SaveDevice.h"

#include <cstring>

// Identifies a save by its device and folder, and converts between save names and folder names.
// The device's serial is copied at construction, so it can still be read after the device is gone.
SaveDesc::SaveDesc(SaveDevice* device, const fStringA& saveName, const fCalendarTime& time)
    : m_device(device), m_deviceSerial(device ? device->Serial() : 0), m_saveName(saveName), m_time(time)
{
}

void SaveDesc::GetDebugText(fStringA& text) const
{
    text.Append(String::Format("SaveDesc<%p>: \"%s\" -> ", static_cast<const void*>(this), m_saveName.CStr()));
    AppendDebugText(text);
}

bool SaveDesc::ParseFolderName(const fStringA& folderName, fStringA& saveName)
{
    // The length test comes first so that index 8 exists. "uniqsave_Auto" gives "Auto"; exactly
    // nine characters give an empty name.
    if (folderName.Length() < 9 || folderName.CStr()[8] != '_')
        return false;
    saveName = folderName.Substring(9, uint64_t(-1));
    return true;
}

fStringA SaveDesc_File::SanitiseName(const fStringA& name)
{
    fStringA out;
    const char* text = name.CStr();
    uint64_t n = name.Length();
    for (uint64_t i = 0; i < n; ++i)
        if (text[i] != 0 && !std::strchr("<>:\"/\\|?*", text[i]))
            out.AppendChars(&text[i], 1);
    // Only one dot goes: "a.." becomes "a.".
    if (out.Length() && out.CStr()[out.Length() - 1] == '.')
        out = out.Substring(0, out.Length() - 1);
    return out;
}

void SaveDesc_File::MakeUnique()
{
    // Sanitised like a drawn name: the custom name comes from scripts and must not reach outside
    // the device folder.
    m_folderName = String::Format("uniqsave_%s", SanitiseName(m_saveName).CStr());
}

bool SaveDesc_File::Equals(const SaveDesc& other) const
{
    const SaveDesc_File* file = dynamic_cast<const SaveDesc_File*>(&other);
    // The serial tells a removed device from a new one at the same address. Save name and time are
    // not compared.
    return file && m_device == file->m_device && m_deviceSerial == file->m_deviceSerial && m_folderName == file->m_folderName;
}

void SaveDesc_File::AppendDebugText(fStringA& text) const
{
    text.Append(String::Format("SaveDesc_File(%p, \"%s\")", static_cast<const void*>(m_device), m_folderName.CStr()));
}
