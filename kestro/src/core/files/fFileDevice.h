// The file device interface: one mounted root of the file system. The virtual operations keep a
// fixed order (36 entries); failures are results (false, -1, null), never messages.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class fFile;
class fFileProcessorMap;
class fFileRequest;
class fWin32FileIoThread;
class PlatformEvent;

enum FileKind : uint32_t
{
    FileKindNone = 0,
    FileKindFile = 1,
    FileKindDirectory = 2,
};

// Windows attribute numbers, kept so that records and callers agree with the original values.
enum fFileAttribute : uint32_t
{
    FileAttributeArchive = 0x01,
    FileAttributeCompressed = 0x02,
    FileAttributeEncrypted = 0x04,
    FileAttributeHidden = 0x08,
    FileAttributeReadOnly = 0x10,
    FileAttributeSystem = 0x20,
    FileAttributeTemporary = 0x40,
    FileAttributeNormal = 0x80,
};

enum FileOpenFlags : uint32_t
{
    FileOpenRead = 0x1,
    FileOpenWrite = 0x2,
    FileOpenCreate = 0x4,
    FileOpenUnbuffered = 0x10,
    FileOpenFiltered = 0x80,
    FileOpenDeferOpen = 0x200,
};

// UTC calendar time of a file time; the last byte stays zero.
struct fFileDate
{
    uint16_t year;
    uint8_t month, day, hour, minute, second, zero;
};
static_assert(sizeof(fFileDate) == 8);

// Filled by GetFileInfo; the caller zeroes it first.
struct fFileInfo
{
    int64_t creationTime;  // 100 ns units since 1601-01-01 UTC
    fFileDate creationDate;
    int64_t writeTime;
    fFileDate writeDate;
    int64_t accessTime;
    fFileDate accessDate;
    uint64_t size;
    uint32_t kind;        // FileKind
    uint32_t attributes;  // fFileAttribute bits
    uint32_t valid;       // 1 once filled
    uint16_t reserved;
};

// One device enumeration: the current entry's name and kind. Devices derive their own state.
struct fFileDeviceFind
{
    fStringA name;
    FileKind kind = FileKindNone;
    virtual ~fFileDeviceFind() = default;
};

class fFileDevice
{
public:
    explicit fFileDevice(const fStringA& root);
    virtual ~fFileDevice();
    fFileDevice(const fFileDevice&) = delete;
    fFileDevice& operator=(const fFileDevice&) = delete;

    // A relative path is joined to the root and normalised strictly (empty when ".." climbs
    // above the root).
    virtual fStringA& ResolvePath(fStringA& out, const fStringA& path);
    virtual const fStringA& GetRoot() const { return m_root; }
    // The host path of an engine path below this root (narrow: host paths are bytes here).
    virtual fStringA& ToNativePath(fStringA& out, const fStringA& path) = 0;
    virtual bool OnMount() = 0;
    virtual bool CanUnmount() = 0;
    virtual bool SubmitAsync(fFileRequest* request) = 0;
    // The device may change the flags, sets the size adjustment and stores the serving device.
    virtual void* Open(const fStringA& path, uint32_t& flags, int64_t& sizeAdjustment, fFileProcessorMap* processors,
                       fFile* file, fFileDevice*& device) = 0;
    virtual bool Close(void* handle) = 0;
    virtual int64_t Read(void* handle, uint32_t flags, uint64_t position, uint32_t length, void* buffer) = 0;
    virtual int64_t Write(void* handle, uint32_t flags, uint64_t position, uint32_t length, const void* data) = 0;
    virtual int64_t Seek(void* handle, int64_t position, int origin) = 0;
    virtual bool Flush(void* handle) = 0;
    // Sets the end of the file; the file position does not change.
    virtual bool Truncate(void* handle, uint64_t size) = 0;
    virtual int64_t GetSize(void* handle, const fStringA& path) = 0;
    virtual int64_t QueryUnused64() = 0;
    virtual bool GetFileInfo(const fStringA& path, fFileInfo* info) = 0;
    virtual bool SetAttributes(const fStringA& path, const fFileInfo* info) = 0;
    virtual bool Exists(const fStringA& path) = 0;
    virtual bool CreateDirectory(const fStringA& path) = 0;
    // A file or an empty directory; true when nothing exists at the path.
    virtual bool Delete(const fStringA& path) = 0;
    virtual bool Move(const fStringA& source, const fStringA& destination) = 0;
    // Moves a file over an existing destination once its data is on the disk; devices that
    // cannot do so safely refuse.
    virtual bool MoveReplacing(const fStringA& source, const fStringA& destination) { return false; }
    // Base: copy to the other device, then delete the source here.
    virtual bool MoveToDevice(const fStringA& source, fFileDevice* destinationDevice, const fStringA& destination);
    // Never replaces an existing destination.
    virtual bool Copy(const fStringA& source, const fStringA& destination) = 0;
    // Base: the stream copy through two buffered files.
    virtual bool CopyToDevice(const fStringA& source, fFileDevice* destinationDevice, const fStringA& destination);
    virtual bool QueryCapability1() = 0;
    virtual bool QueryCapability2() = 0;
    virtual int64_t GetFreeSpace() = 0;
    virtual int64_t GetUsedSpace() = 0;
    virtual fFileDeviceFind* FindFirst(const fStringA& directory) = 0;
    // 0 next entry, 1 no more entries, 2 error.
    virtual int FindNext(fFileDeviceFind* find) = 0;
    // 0 closed; the find state is freed in every case.
    virtual int FindClose(fFileDeviceFind* find) = 0;
    virtual bool HasAttachment() = 0;
    // The I/O thread of asynchronous requests and its wake event (null before the first request).
    virtual PlatformEvent* GetWakeEvent() = 0;
    virtual fWin32FileIoThread* GetIoThread() = 0;
    virtual void* GetReservedWord() = 0;

    // Identifies the implementation: two devices with the same token can use native moves.
    const void* GetClassToken() const { return m_classToken; }

    // Devices layered over this one. A device with dependents cannot be unmounted.
    void AddDependent(fFileDevice* dependent);
    bool HasDependents() const { return m_firstDependent != nullptr; }

protected:
    fStringA m_root;
    const void* m_classToken = nullptr;

private:
    fFileDevice* m_dependsOn = nullptr;
    fFileDevice* m_firstDependent = nullptr;
    fFileDevice* m_nextDependent = nullptr;
};
