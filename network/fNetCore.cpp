// The socket layer over POSIX sockets. The start count lives under a spin flag rather than a lock
// so that start and stop work before and after the engine's thread services exist.
#include "network/fNetCore.h"

#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "network/fNetAddress.h"
#include "network/fNetBuffer.h"
#include "network/fNetError.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

KESTRO_LOG_CHANNEL(g_logNetCore, "fNetCore");

namespace
{
std::atomic<uint32_t> g_netStartFlag{0};
uint32_t g_netStartCount = 0;      // guarded by g_netStartFlag
bool g_netPlatformRunning = false; // guarded by g_netStartFlag

long NetPlatformSend(fNetSocket socket, const void* bytes, size_t length, const void* address, uint32_t addressLength)
{
    // MSG_NOSIGNAL: a peer that went away is an error result, never a SIGPIPE.
    return ::sendto(socket, bytes, length, MSG_NOSIGNAL, static_cast<const sockaddr*>(address), addressLength);
}

std::atomic<fNetSendFunction> g_netSendFunction{&NetPlatformSend};

struct NetStartGuard
{
    NetStartGuard()
    {
        uint32_t expected = 0;
        while (!g_netStartFlag.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        {
            expected = 0;
            fSpinBackoff(32);
        }
    }
    ~NetStartGuard() { g_netStartFlag.store(0, std::memory_order_release); }
};

uint64_t NetBytesLeft(const fNetBuffer* buffers, uint32_t count)
{
    uint64_t left = 0;
    for (uint32_t i = 0; i < count; ++i)
        left += buffers[i].length;
    return left;
}

bool NetStopPlatformLocked()
{
    // POSIX sockets need no library clean-up; the flag is what the start count drives.
    g_netPlatformRunning = false;
    return true;
}
} // namespace

bool fNetCore::StartWinsock()
{
    // The POSIX socket layer needs no start; the engine's 2.2 version check has nothing to ask.
    g_netPlatformRunning = true;
    return true;
}

bool fNetCore::StopWinsock()
{
    return NetStopPlatformLocked();
}

bool fNetCore::Startup()
{
    NetStartGuard guard;
    if (g_netStartCount != 0)
    {
        ++g_netStartCount;
        return true;
    }
    if (!StartWinsock())
        return false;
    ++g_netStartCount;
    return true;
}

bool fNetCore::Shutdown()
{
    NetStartGuard guard;
    if (g_netStartCount == 0)
        return false;
    if (--g_netStartCount == 0)
        return StopWinsock();
    return true;
}

uint32_t fNetCore::StartCount()
{
    NetStartGuard guard;
    return g_netStartCount;
}

bool fNetCore::PlatformRunning()
{
    NetStartGuard guard;
    return g_netPlatformRunning;
}

void fNetCore::LastErrorText(const char* operation)
{
    const int saved = errno;
    char text[256];
    // GNU strerror_r returns the text, which may or may not be the buffer.
    const char* message = strerror_r(saved, text, sizeof text);
    fLogError(g_logNetCore, "fNetCore", "%s failed: error %d (%s)", operation, fNetError::FromErrno(saved), message);
    errno = saved;
}

bool fNetCore::SendTo(fNetSocket socket, const fNetAddress* address, const void* bytes, uint32_t length)
{
    sockaddr_storage native;
    uint32_t nativeLength = 0;
    if (address)
        nativeLength = address->ToNative(&native);
    const long sent = g_netSendFunction.load(std::memory_order_relaxed)(socket, bytes, length,
                                                                          nativeLength ? &native : nullptr, nativeLength);
    if (sent == static_cast<long>(length))
        return true;
    if (sent < 0)
        LastErrorText("sendto");
    else
        fLogError(g_logNetCore, "fNetCore", "sendto sent %ld of %u bytes", sent, length);
    return false;
}

long fNetCore::SendConcatenated(fNetSocket socket, const fNetBuffer* buffers, uint32_t count)
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i)
        total += buffers[i].length;
    uint8_t* block = static_cast<uint8_t*>(MemAllocAligned(16, total ? total : 16));
    if (!block)
    {
        errno = ENOBUFS;
        return -1;
    }
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (buffers[i].length)
            std::memcpy(block + at, buffers[i].data, buffers[i].length);
        at += buffers[i].length;
    }
    const long sent = g_netSendFunction.load(std::memory_order_relaxed)(socket, block, total, nullptr, 0);
    const int sendError = errno;  // MemFree must not change what the caller reads
    MemFree(block);
    errno = sendError;
    return sent;
}

int fNetCore::SendAll(fNetSocket socket, fNetBuffer* buffers, uint32_t count, uint64_t total)
{
    // Invariant: buffers[first] is the piece the next send starts in; only it may be shortened,
    // and its original record is kept in savedFirst until the message is done.
    uint32_t first = 0;
    fNetBuffer savedFirst = count ? buffers[0] : fNetBuffer{0, nullptr};
    uint64_t sent = 0;
    int result = kSendOk;
    while (sent < total)
    {
        if (first == count)
        {
            // The pieces hold less than the total: nothing left would ever complete the message.
            fLogError(g_logNetCore, "fNetCore", "gathered send ran out of data at %llu of %llu bytes",
                      static_cast<unsigned long long>(sent), static_cast<unsigned long long>(total));
            result = kSendFailed;
            break;
        }
        const long n = SendConcatenated(socket, buffers + first, count - first);
        if (n == 0 && NetBytesLeft(buffers + first, count - first) != 0)
        {
            // A stream send of data never returns 0; looping on it would never end.
            fLogError(g_logNetCore, "fNetCore", "send made no progress");
            result = kSendFailed;
            break;
        }
        if (n < 0)
        {
            const int32_t error = fNetError::Last();
            if (error == fNetError::kInterrupted)
                continue;
            if (error == fNetError::kConnectionAborted || error == fNetError::kConnectionReset ||
                error == fNetError::kNotConnected)
            {
                result = kSendPeerGone;
            }
            else
            {
                LastErrorText("send");
                result = kSendFailed;
            }
            break;
        }
        sent += static_cast<uint64_t>(n);
        uint64_t left = static_cast<uint64_t>(n);
        while (first < count && left >= buffers[first].length)
        {
            left -= buffers[first].length;
            buffers[first] = savedFirst;
            ++first;
            if (first < count)
                savedFirst = buffers[first];
        }
        if (first < count && left)
        {
            buffers[first].data += left;
            buffers[first].length -= static_cast<uint32_t>(left);
        }
    }
    if (first < count)
        buffers[first] = savedFirst;
    return result;
}

bool fNetCore::CloseSocket(fNetSocket socket)
{
    // Linux releases the descriptor even when close reports EINTR; retrying could close another.
    if (::close(socket) == 0 || errno == EINTR)
        return true;
    LastErrorText("close");
    return false;
}

void fNetCore::SetSendFunction(fNetSendFunction function)
{
    g_netSendFunction.store(function ? function : &NetPlatformSend, std::memory_order_relaxed);
}
