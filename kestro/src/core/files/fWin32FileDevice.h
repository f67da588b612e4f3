// The native file device: serves one mounted root from a host folder. Engine paths below the
// root map onto host paths ('\' becomes '/'); a component that does not exist as spelled is
// looked up without regard to letter case. A path never reaches above the device's host folder.
#pragma once

#include "kestro/src/core/files/fFileDevice.h"

#include <pthread.h>

class fWin32FileDevice : public fFileDevice
{
public:
    // kind: 0 local folders, 6 network roots (served alike), 2 one request at a time.
    fWin32FileDevice(const fStringA& root, const fStringA& nativeRoot, uint32_t kind);
    ~fWin32FileDevice() override;

    fStringA& ToNativePath(fStringA& out, const fStringA& path) override;
    bool OnMount() override;
    bool CanUnmount() override { return true; }
    bool SubmitAsync(fFileRequest* request) override;
    void* Open(const fStringA& path, uint32_t& flags, int64_t& sizeAdjustment, fFileProcessorMap* processors,
               fFile* file, fFileDevice*& device) override;
    bool Close(void* handle) override;
    int64_t Read(void* handle, uint32_t flags, uint64_t position, uint32_t length, void* buffer) override;
    int64_t Write(void* handle, uint32_t flags, uint64_t position, uint32_t length, const void* data) override;
    int64_t Seek(void* handle, int64_t position, int origin) override;
    bool Flush(void* handle) override;
    bool Truncate(void* handle, uint64_t size) override;
    int64_t GetSize(void* handle, const fStringA& path) override;
    int64_t QueryUnused64() override { return -1; }
    bool GetFileInfo(const fStringA& path, fFileInfo* info) override;
    bool SetAttributes(const fStringA& path, const fFileInfo* info) override;
    bool Exists(const fStringA& path) override;
    bool CreateDirectory(const fStringA& path) override;
    bool Delete(const fStringA& path) override;
    bool Move(const fStringA& source, const fStringA& destination) override;
    bool MoveReplacing(const fStringA& source, const fStringA& destination) override;
    bool MoveToDevice(const fStringA& source, fFileDevice* destinationDevice, const fStringA& destination) override;
    bool Copy(const fStringA& source, const fStringA& destination) override;
    bool CopyToDevice(const fStringA& source, fFileDevice* destinationDevice, const fStringA& destination) override;
    bool QueryCapability1() override { return true; }
    bool QueryCapability2() override { return true; }
    int64_t GetFreeSpace() override;
    int64_t GetUsedSpace() override;
    fFileDeviceFind* FindFirst(const fStringA& directory) override;
    int FindNext(fFileDeviceFind* find) override;
    int FindClose(fFileDeviceFind* find) override;
    bool HasAttachment() override { return m_kind == 1 && m_attachment != 0; }
    PlatformEvent* GetWakeEvent() override;
    fWin32FileIoThread* GetIoThread() override { return m_ioThread; }
    void* GetReservedWord() override { return m_enabled ? &m_reserved : nullptr; }

    uint32_t GetKind() const { return m_kind; }
    const fStringA& GetNativeRoot() const { return m_nativeRoot; }
    const fStringA& GetNativePrefix() const { return m_nativePrefix; }

    // Host path of an engine path below the root, exactly as spelled (no case lookup); false
    // for a path that names no place below the device's folder (a ".." component).
    bool MakeNativePath(const fStringA& path, fStringA& out) const;
    // Host path as it exists: components that do not exist as spelled are matched without
    // regard to case; the ones that match nothing are kept as given (for creation).
    bool ResolveNativePath(const fStringA& path, fStringA& out);

private:
    bool CaseCacheLookup(const char* key, size_t keyLength, fStringA& out);
    void CaseCacheStore(const char* key, size_t keyLength, const fStringA& actual);

    fStringA m_nativeRoot;
    uint64_t m_reserved = 0;
    fWin32FileIoThread* m_ioThread = nullptr;  // its thread starts with the first asynchronous request
    fStringA m_engineRoot;
    fStringA m_nativePrefix;  // host folder, ending in '/'
    uint32_t m_kind;
    bool m_enabled = true;
    uint64_t m_attachment = 0;

    // Case lookups: lower-cased requested host path -> host path found. Direct-mapped and
    // verified on use, so a stale entry only costs a fresh lookup.
    static constexpr uint32_t kCaseCacheSlots = 256;
    struct CaseCacheEntry
    {
        fStringA key;
        fStringA actual;
    };
    CaseCacheEntry m_caseCache[kCaseCacheSlots];
    pthread_mutex_t m_caseCacheLock;
};
