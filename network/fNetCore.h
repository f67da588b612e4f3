// fNetCore: the socket layer every network module goes through: a use-counted start and stop,
// error texts for the "fNetCore" channel, datagram and gathered sends, and socket close.
// Start and stop may run on any thread; the other operations keep no state of their own.
#pragma once

#include "kestro/src/core/log/fLog.h"

#include <cstddef>
#include <cstdint>

class fNetAddress;
struct fNetBuffer;

KESTRO_LOG_CHANNEL_EXTERN(g_logNetCore);

using fNetSocket = int;
constexpr fNetSocket kInvalidNetSocket = -1;

// The send primitive under SendTo and SendConcatenated, in sendto's shape (a platform address of
// the given length, or none). Failures return -1 with errno set.
using fNetSendFunction = long (*)(fNetSocket socket, const void* bytes, size_t length, const void* address,
                                  uint32_t addressLength);

class fNetCore
{
public:
    // SendAll's results.
    static constexpr int kSendOk = 0;
    static constexpr int kSendFailed = 1;
    static constexpr int kSendPeerGone = 2;

    // The first successful start starts the platform layer; the stop that brings the count to 0
    // stops it. Stop without a matching start returns false and changes nothing.
    static bool Startup();
    static bool Shutdown();
    static bool StartWinsock();
    static bool StopWinsock();
    // Successful starts not yet stopped, and whether the platform layer is running.
    static uint32_t StartCount();
    static bool PlatformRunning();

    // Logs the text of the calling thread's last socket error, naming the operation.
    static void LastErrorText(const char* operation);

    // True when the whole length went out; to the record's address, or the connected peer.
    static bool SendTo(fNetSocket socket, const fNetAddress* address, const void* bytes, uint32_t length);
    // Copies the pieces in order into one block and sends it on a connected socket: what the
    // send primitive returned (-1 on failure, the error left in errno).
    static long SendConcatenated(fNetSocket socket, const fNetBuffer* buffers, uint32_t count);
    // Sends the whole message on a connected socket, resuming after partial and interrupted
    // sends. kSendOk, kSendPeerGone (aborted, reset, not connected), or kSendFailed. The caller's
    // records are changed while it runs and restored before it returns.
    static int SendAll(fNetSocket socket, fNetBuffer* buffers, uint32_t count, uint64_t total);
    static bool CloseSocket(fNetSocket socket);

    // Replaces the send primitive (null restores the platform's). For tests that inject partial
    // and interrupted sends; not to be changed while sends run.
    static void SetSendFunction(fNetSendFunction function);
};
