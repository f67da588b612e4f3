// One operation of a device on one save: open (existing folder, or a new uniquely named one),
// read, write, list or delete its part files, close. Every failure leaves the operation failed
// with a device error code; it never retries. Frame thread only; file work is inline.
#pragma once

#include "data/save/SaveDesc.h"

#include <cstdint>

class SaveBufferMap;
class SaveDevice_File;
class SavePartIndex;

enum SaveDeviceOpState : int32_t
{
    SaveOpIdle = 0,
    SaveOpOpen = 1,
    SaveOpFailed = 3,
};

enum SaveOpenMode : int32_t
{
    SaveOpenAny = 0,       // the folder may be missing: the first write creates it
    SaveOpenExisting = 1,  // the folder must exist
    SaveOpenNewFolder = 2, // a new uniquely named folder
    SaveOpenDelete = 3,    // opens, then deletes the save
};

enum SaveDeviceError : int32_t
{
    SaveDeviceErrorNone = 0,
    SaveDeviceErrorNotOpen = 1,
    SaveDeviceErrorAccessDenied = 2,
    SaveDeviceErrorNoUniqueName = 5,
    SaveDeviceErrorIo = 10,
    // The folder's parts are not the ones its index names: parts of different writes, or damage.
    SaveDeviceErrorMixedParts = 11,
};

class SaveDeviceOp
{
public:
    virtual ~SaveDeviceOp() = default;
    virtual bool Delete() = 0;
    virtual bool Open(int32_t mode) = 0;
    virtual void Close() = 0;
    virtual void ReadEntries(SaveBufferMap& map) = 0;
    virtual void WriteEntries(SaveBufferMap& map) = 0;
    virtual int32_t GetState(float& progress) const = 0;
    virtual int32_t GetError(int32_t& detail) const = 0;
    virtual const SaveDesc& GetDescriptor() const = 0;
    virtual void ListEntries(SaveBufferMap& map) = 0;

    int32_t GetState() const
    {
        float progress;
        return GetState(progress);
    }
    int32_t GetError() const
    {
        int32_t detail;
        return GetError(detail);
    }
};

class SaveDeviceOp_File final : public SaveDeviceOp
{
public:
    static constexpr uint32_t kFolderAttempts = 105;
    static constexpr uint64_t kFileBuffer = 65536;

    SaveDeviceOp_File(SaveDevice_File* device, const SaveDesc_File& descriptor);
    // A new save's staging folder that was never written is removed.
    ~SaveDeviceOp_File() override;
    using SaveDeviceOp::GetError;
    using SaveDeviceOp::GetState;

    bool Delete() override;
    bool Open(int32_t mode) override;
    void Close() override;
    void ReadEntries(SaveBufferMap& map) override;
    // The whole new folder (every part, then the index naming them) is written under a staging
    // name and renamed into place: a write that fails or is cut short at any step leaves the
    // previous save as it was (or, for a new save, none), never a folder that mixes two writes.
    void WriteEntries(SaveBufferMap& map) override;
    int32_t GetState(float& progress) const override
    {
        progress = -1.0f;
        return m_state;
    }
    int32_t GetError(int32_t& detail) const override
    {
        detail = 0;
        return m_error;
    }
    const SaveDesc& GetDescriptor() const override { return m_descriptor; }
    void ListEntries(SaveBufferMap& map) override;

    const fStringA& GetFolderPath() const { return m_folderPath; }

private:
    bool CreateUniqueFolder();
    void Fail(int32_t error);
    fStringA PartPath(const fStringA& name) const;
    fStringA IndexPath() const;
    // Removes the staging folder a new save reserved and did not write.
    void ReleaseStage();

    SaveDevice_File* m_device;
    SaveDesc_File m_descriptor;
    fStringA m_folderPath;
    // A new save's staging folder, reserved by Open until the first write renames it into place.
    fStringA m_stagePath;
    int32_t m_state = SaveOpIdle;
    int32_t m_error = SaveDeviceErrorNone;
};
