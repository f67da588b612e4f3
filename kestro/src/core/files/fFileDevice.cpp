// Base behaviour shared by every device: path resolution, dependents and the cross-device copy.
#include "kestro/src/core/files/fFileDevice.h"

#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/files/fPath.h"
#include "kestro/src/core/memory/fMemory.h"

// Links devices through raw pointers and streams data from one device to another. A device is
// layered over at most one other and heads a singly linked list of its own dependents; the
// destructor undoes both relations. MoveToDevice goes back through fFileIO::CopyFile, which
// reaches CopyToDevice when the two paths resolve to different devices.
fFileDevice::fFileDevice(const fStringA& root) : m_root(root) {}

fFileDevice::~fFileDevice()
{
    // Unlink from the device this one is layered over; dependents are destroyed first.
    if (m_dependsOn)
    {
        // Walking the address of each link lets the same assignment remove the head or a middle
        // entry.
        fFileDevice** link = &m_dependsOn->m_firstDependent;
        while (*link && *link != this)
            link = &(*link)->m_nextDependent;
        if (*link)
            *link = m_nextDependent;
    }
    // Dependents still linked lose their back pointer, or their own destructors would walk the
    // list of a freed device.
    for (fFileDevice* d = m_firstDependent; d; d = d->m_nextDependent)
        d->m_dependsOn = nullptr;
}

void fFileDevice::AddDependent(fFileDevice* dependent)
{
    // A second parent would overwrite m_nextDependent and break the first parent's list, so it is
    // ignored.
    if (!dependent || dependent->m_dependsOn)
        return;
    dependent->m_dependsOn = this;
    dependent->m_nextDependent = m_firstDependent;
    m_firstDependent = dependent;
}

fStringA& fFileDevice::ResolvePath(fStringA& out, const fStringA& path)
{
    fStringA joined;
    if (fPathIsAbsolute(path))
        joined = path;
    else
        fPathCombine(joined, m_root, path, 0);
    return fPathNormaliseStrict(out, joined);
}

bool fFileDevice::MoveToDevice(const fStringA& source, fFileDevice* destinationDevice, const fStringA& destination)
{
    // The source is deleted only after a complete copy; if that delete fails, both files remain
    // and the result is false.
    return fFileIO::CopyFile(source, destination) && Delete(source);
}

bool fFileDevice::CopyToDevice(const fStringA& source, fFileDevice* destinationDevice, const fStringA& destination)
{
    static constexpr uint64_t kBlock = 64 * 1024;
    static constexpr uint64_t kChunk = 128 * 1024;
    if (!destinationDevice)
        return false;
    fFile in(source, FileOpenRead, kBlock);
    fFile out(destination, FileOpenWrite | FileOpenCreate, kBlock);
    uint8_t* buffer = static_cast<uint8_t*>(MemAllocAligned(16, kChunk));
    bool ok = buffer && in.IsOpen() && out.IsOpen();
    if (ok)
    {
        const int64_t size = in.GetSize();
        // An empty source passes here with size 0 and skips the loop, leaving an empty destination
        // and a true result.
        ok = size >= 0 && destinationDevice->Truncate(out.GetHandle(), static_cast<uint64_t>(size));
        uint64_t remaining = ok ? static_cast<uint64_t>(size) : 0;
        while (ok && remaining > 0)
        {
            // A 300 KB file goes in requests of 128, 128 and 44 KB; a short read only lowers
            // remaining by what came.
            const uint64_t want = remaining < kChunk ? remaining : kChunk;
            const int64_t got = in.Read(buffer, want);
            // A source that shrank since it was opened ends the copy as a failure: the
            // destination was already sized for bytes that never came.
            if (got <= 0)
            {
                ok = false;
                break;
            }
            if (out.Write(buffer, static_cast<uint64_t>(got)) != got)
                ok = false;
            remaining -= static_cast<uint64_t>(got);
        }
    }
    MemFree(buffer);
    // Both closes run before the results are combined, since a short-circuited && could leave the
    // second file open.
    const bool inClosed = in.Close();
    const bool outClosed = out.Close();
    return ok && inClosed && outClosed;
}
