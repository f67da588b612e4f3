// Save descriptors: which device holds a save, its name (type name, "-", custom name), its time
// and, on the file device, the folder that holds it. A folder name never holds a separator, so
// every save stays inside its device's folder.
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/time/fCalendarTime.h"

class SaveDevice;

class SaveDesc
{
public:
    SaveDesc(SaveDevice* device, const fStringA& saveName, const fCalendarTime& time);
    virtual ~SaveDesc() = default;

    // The fixed folder of a save made with "unique": the same for every save of the name.
    virtual void MakeUnique() = 0;
    virtual bool Equals(const SaveDesc& other) const = 0;
    virtual SaveDesc* Clone() const = 0;
    virtual void AppendDebugText(fStringA& text) const = 0;

    void GetDebugText(fStringA& text) const;
    // True when the ninth character is '_'; the save name is the text after it.
    static bool ParseFolderName(const fStringA& folderName, fStringA& saveName);

    // The device may be gone (its user removed): check it against live devices by address and
    // serial before using it.
    SaveDevice* GetDevice() const { return m_device; }
    uint64_t GetDeviceSerial() const { return m_deviceSerial; }
    const fStringA& GetSaveName() const { return m_saveName; }
    const fCalendarTime& GetTime() const { return m_time; }

protected:
    SaveDevice* m_device;
    uint64_t m_deviceSerial;
    fStringA m_saveName;
    fCalendarTime m_time;
};

class SaveDesc_File final : public SaveDesc
{
public:
    SaveDesc_File(SaveDevice* device, const fStringA& saveName, const fCalendarTime& time, const fStringA& folderName)
        : SaveDesc(device, saveName, time), m_folderName(folderName)
    {
    }

    void MakeUnique() override;
    bool Equals(const SaveDesc& other) const override;
    SaveDesc* Clone() const override { return new SaveDesc_File(*this); }
    void AppendDebugText(fStringA& text) const override;

    const fStringA& GetFolderName() const { return m_folderName; }
    void SetFolderName(const fStringA& name) { m_folderName = name; }

    // The name with < > : " / \ | ? * dropped, then one trailing '.'.
    static fStringA SanitiseName(const fStringA& name);

private:
    fStringA m_folderName;
};
