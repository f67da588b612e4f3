// Storage devices of saves. The one device is the user's data folder: a save is a folder in it
// named by eight hexadecimal digits, '_' and the sanitised save name (or "uniqsave_" and the
// name), and each part is a file "fsave_" + part name in that folder.
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/time/fCalendarTime.h"

#include <cstdint>

class SaveDesc;
class SaveDeviceOp;

enum SaveDeviceState : int32_t
{
    SaveDeviceIdle = 0,
    SaveDeviceListed = 1,
    SaveDeviceWaitingForListing = 2,
};

class SaveEnumReceiver
{
public:
    virtual ~SaveEnumReceiver() = default;
    // The descriptor lives only for the call; a receiver that keeps it clones it.
    virtual void OnSaveFound(const SaveDesc& descriptor) = 0;
};

class SaveDevice
{
public:
    static constexpr int32_t kKindLocalFile = 1;

    SaveDevice(int32_t kind, uint32_t seed) : m_kind(kind), m_generator(seed ? seed : 1) {}
    virtual ~SaveDevice() = default;
    SaveDevice(const SaveDevice&) = delete;
    SaveDevice& operator=(const SaveDevice&) = delete;

    virtual SaveDeviceOp* CreateOperation(const SaveDesc& descriptor) = 0;
    virtual SaveDesc* CreateDescriptor(const fStringA& saveName, const fCalendarTime& time) = 0;
    virtual int32_t RequestListing() = 0;
    virtual int32_t Enumerate(SaveEnumReceiver& receiver) = 0;
    // "%08X_%s" from the next generator value and the name.
    virtual fStringA MakeFolderName(const fStringA& name);

    int32_t GetState() const { return m_state; }
    int32_t GetKind() const { return m_kind; }
    // xorshift32; never 0 once seeded with a value other than 0.
    uint32_t NextName();

protected:
    int32_t m_state = SaveDeviceIdle;
    int32_t m_kind;
    uint32_t m_generator;
};

class SaveDevice_File final : public SaveDevice
{
public:
    // folder: the user data folder, ending in a backslash.
    SaveDevice_File(const fStringA& folder, uint32_t seed) : SaveDevice(kKindLocalFile, seed), m_folder(folder) {}

    SaveDeviceOp* CreateOperation(const SaveDesc& descriptor) override;
    SaveDesc* CreateDescriptor(const fStringA& saveName, const fCalendarTime& time) override;
    int32_t RequestListing() override
    {
        m_state = SaveDeviceWaitingForListing;
        return SaveDeviceWaitingForListing;
    }
    int32_t Enumerate(SaveEnumReceiver& receiver) override;
    fStringA MakeFolderName(const fStringA& name) override;

    const fStringA& GetFolder() const { return m_folder; }

private:
    fStringA m_folder;
};
