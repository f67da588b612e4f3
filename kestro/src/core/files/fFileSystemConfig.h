// Mount configurations: which host folders the file layer mounts at start-up. The default one
// mounts the host root under "\" and the current directory; the limited one keeps a ranked few.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

struct fFileMountDesc
{
    fStringA root;        // engine root name
    fStringA nativeRoot;  // host folder
    bool remote = false;
};

struct fFileCurrentDirectory
{
    fStringA path;        // engine form of the current directory (its root name)
    fStringA nativePath;  // host folder, ending in '/'
    bool remote = false;
};

class fFileSystemConfig
{
public:
    virtual ~fFileSystemConfig() = default;
    virtual void GetMounts(fArray<fFileMountDesc>& list) = 0;
    virtual bool GetCurrentDirectory(fFileCurrentDirectory& out) = 0;
};

// The host: "\" is the host root (remote flag set, like a network root) and the process's
// current directory is mounted under its own path in engine form.
class fFileSystemDefaultConfig : public fFileSystemConfig
{
public:
    void GetMounts(fArray<fFileMountDesc>& list) override;
    bool GetCurrentDirectory(fFileCurrentDirectory& out) override;
    static fFileSystemDefaultConfig& Instance();
};

// Wraps another configuration, keeps at most `limit` of its mounts by rank and answers the
// current directory itself under the root "\Run".
class fFileSystemLimitedConfig : public fFileSystemConfig
{
public:
    explicit fFileSystemLimitedConfig(fFileSystemConfig* wrapped = nullptr, uint64_t limit = 0);
    void SetLimit(uint64_t limit) { m_limit = limit; }
    void GetMounts(fArray<fFileMountDesc>& list) override;
    bool GetCurrentDirectory(fFileCurrentDirectory& out) override;

private:
    fFileSystemConfig* m_wrapped;
    uint64_t m_limit;
};
