// Storage devices of saves. The one device is the user's data folder: a save is a folder in it
// named by eight hexadecimal digits, '_' and the sanitised save name (or "uniqsave_" and the
// name), and each part is a file "fsave_" + part name in that folder. Folders being written,
// replaced or deleted carry a '.' prefix (".new_", ".old_", ".del_") and are never listed.
#pragma once

#include "kestro/src/core/containers/fArray.h"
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

    SaveDevice(int32_t kind, uint32_t seed);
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
    // Unique in the process: a descriptor keeps it beside its device's address, so a device made
    // where a removed one was is never taken for it.
    uint64_t Serial() const { return m_serial; }
    // xorshift32; never 0 once seeded with a value other than 0.
    uint32_t NextName();

protected:
    int32_t m_state = SaveDeviceIdle;
    int32_t m_kind;
    uint32_t m_generator;
    uint64_t m_serial;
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
    // Sweeps what writes and deletes cut short left (see SweepInterrupted), then lists the save
    // folders that hold a whole save: an index whose parts are all there at their sizes, or, for
    // a folder from before indexes, parts and no part temporaries.
    int32_t Enumerate(SaveEnumReceiver& receiver) override;
    fStringA MakeFolderName(const fStringA& name) override;

    const fStringA& GetFolder() const { return m_folder; }
    // The folders of a save's write (staging), of the folder a write replaced, and of a delete.
    fStringA StagePath(const fStringA& folderName) const;
    fStringA RetiredPath(const fStringA& folderName) const;
    fStringA DeletingPath(const fStringA& folderName) const;
    // Staging folders that a new save's open has reserved and not yet written: sweeps keep them.
    void AddLiveStage(const fStringA& folderName) { m_liveStages.PushBack(folderName); }
    void RemoveLiveStage(const fStringA& folderName);
    // Staging and deleting folders go; a replaced folder goes when its save is in place, and is
    // put back when the write was cut between its two renames.
    void SweepInterrupted();
    // The save's folder back from its retired name when a write was cut between its renames.
    void RestoreRetired(const fStringA& folderName);

private:
    fStringA m_folder;
    fArray<fStringA> m_liveStages;
};
