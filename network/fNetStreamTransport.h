// fNetStreamTransport: the file server's receiving side and the manager's transport over TCP on
// the loopback interface. One OS thread accepts clients and reads whole 9P messages into the
// server's queue; the frame thread drains connection events. A message longer than the
// connection's negotiated size ends the connection before anything is allocated for it.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/Thread.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "network/fNetEvent.h"
#include "network/fNetTransport.h"

#include <atomic>
#include <cstdint>

class f9PServer;
struct f9PConnection;

class fNetStreamTransport : public fNetTransport
{
public:
    // What the frame thread may read of one connection.
    struct ConnectionInfo
    {
        fStringA remoteAddress;
        uint64_t requests = 0;
        uint64_t bytesReceived = 0;
        bool open = false;
    };

    explicit fNetStreamTransport(f9PServer* server) : m_server(server) {}
    ~fNetStreamTransport() override;
    fNetStreamTransport(const fNetStreamTransport&) = delete;
    fNetStreamTransport& operator=(const fNetStreamTransport&) = delete;

    // Listens on 127.0.0.1:port (0 takes a free port) and starts the receiving thread.
    bool Start(uint16_t port);
    // Ends the receiving thread; connections already handed over stay the server's to destroy.
    void Stop();
    uint16_t Port() const { return m_port; }

    bool PollEvent(fNetEvent* event) override;
    void ReleaseConnection(uint32_t connectionId) override;
    void WriteWake(const void* bytes, uint32_t length) override;

    bool FindConnection(uint32_t connectionId, ConnectionInfo* info);
    uint64_t ConnectionsAccepted();

private:
    struct Client
    {
        int socket = -1;
        uint32_t id = 0;
        f9PConnection* connection = nullptr;
        fArray<uint8_t> buffer;
    };

    static void ThreadEntry(Thread* thread);
    void Run();
    void Accept();
    // False when the client is done (closed, failed, or sent a message too long for it).
    bool ReadFrom(Client& client);
    void EndClient(Client& client);
    void PushEvent(int32_t kind, uint32_t connectionId);

    f9PServer* m_server;
    int m_listenSocket = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    Thread m_threadObject;
    Thread* m_thread = nullptr;
    // Raised before the wake byte, so a thread woken before the engine's stop flag is set still
    // sees it.
    std::atomic<bool> m_stopping{false};
    // The receiving thread's own.
    fArray<Client> m_clients;
    uint32_t m_nextId = 1;

    // Shared with the frame thread.
    fCriticalSection m_lock;
    fArray<fNetEvent> m_events;
    fHashMap<uint32_t, ConnectionInfo> m_info;
    uint64_t m_accepted = 0;
};
