// A named step of an archive's stage chain. Run answers 0 (failed: the stage has set the archive
// failed), 1 (run the current stage again at once), 2 (wait for the tracker) or 3 (chain done).
#pragma once

#include <cstdint>

class ResourceArchive;
class ResourceCompletionTracker;

class ResourceStage
{
public:
    enum Result : int32_t
    {
        kFailed = 0,
        kRunNext = 1,
        kWait = 2,
        kDone = 3
    };

    virtual ~ResourceStage() = default;
    virtual int32_t Run(ResourceArchive& archive, ResourceCompletionTracker& tracker) = 0;
    virtual const char* Name() const = 0;

    // Counted under the resource lock only.
    void AddRef() { ++m_refCount; }
    void Release()
    {
        if (--m_refCount == 0)
            delete this;
    }

private:
    int32_t m_refCount = 1;
};
