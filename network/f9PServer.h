// f9PServer: a 9P2000 file server over a tree of f9PNode. The server checks every request against
// the protocol and the tree and answers what needs no content; a concrete server supplies attach,
// read, write, create, clunk notices and length changes. Requests arrive through a queue filled
// by a receiving side on any thread and are handled on the frame thread by Pump.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/platform/PlatformSync.h"
#include "network/f9PConnection.h"
#include "network/f9PNode.h"

#include <cstdint>

struct fNetEvent;

class f9PServer
{
public:
    static constexpr int kAnswered = 0;
    static constexpr int kRefused = 1;
    static constexpr int kClose = 2;

    static constexpr int32_t kQueueRequest = 0;
    static constexpr int32_t kQueueConnection = 1;
    static constexpr int32_t kQueueClosed = 2;

    explicit f9PServer(uint32_t queueCapacity = 64);
    virtual ~f9PServer();
    // Drops what is queued, closes every connection and frees the tree. A concrete server calls
    // it from its own destructor, while its operations are still its own.
    void Shutdown();
    f9PServer(const f9PServer&) = delete;
    f9PServer& operator=(const f9PServer&) = delete;

    // Takes over one reference on each (null clears).
    void SetRoot(f9PNode* root);
    void SetConnectionsDirectory(f9PNode* directory);
    f9PNode* Root() const { return m_root; }
    f9PNode* ConnectionsDirectory() const { return m_connections; }
    f9PNode* ConnectionDirectory(uint32_t connectionId) const;

    // The receiving side: queues a request, a new connection or a connection's close. Waits
    // while the queue is full; false (nothing queued) once Stop was called.
    bool Enqueue(int32_t kind, void* item);
    // Ends the waits of producers for good (the server is going away).
    void StopQueue();

    void Pump();
    // Connection directories follow the transport's connections (kinds 0, 1 and 7).
    void OnTransportEvent(const fNetEvent& event);

    // Sends an answer of the request's type + 1: kClose when the send failed, else kAnswered.
    int Reply(f9PRequest* request, const void* payload, uint32_t length);
    // Sends an Rerror: kClose when the send failed, else kRefused.
    int ReplyError(f9PRequest* request, const char* text);

    // Answers a read of bytes (a file's contents) from offset, at most count.
    int ReplyBytes(f9PRequest* request, const void* bytes, uint64_t length, uint64_t offset, uint32_t count);
    // Answers a directory read: the children's stats in order, whole stats only, from a byte
    // offset that must fall on a stat's start ("Bad offset." otherwise).
    int ReplyDirectory(f9PRequest* request, const f9PNode& directory, uint64_t offset, uint32_t count);

    // A new fid on node (one reference taken); null when the fid is in use.
    f9PFid* AddFid(f9PConnection& connection, uint32_t fid, f9PNode* node);
    f9PFid* FindFid(f9PConnection& connection, uint32_t fid);

    // Closes the connection the transport knows by that id (its fids dropped, its socket shut);
    // false when no open connection has it.
    bool CloseConnectionById(uint32_t connectionId);

    uint64_t RequestsHandled() const { return m_requests; }
    uint64_t ErrorsAnswered() const { return m_errors; }
    uint64_t ConnectionsSeen() const { return m_connectionsSeen; }
    uint64_t ConnectionsOpen() const { return m_connectionsOpen; }

protected:
    virtual void Clunked(f9PFid& entry, uint32_t fid, f9PConnection& connection);
    virtual int Attach(f9PRequest* request, uint32_t fid, const char* aname, uint32_t length) = 0;
    virtual int Read(f9PRequest* request, uint32_t fid, f9PFid* entry, f9PNode* node, uint64_t offset,
                     uint32_t count) = 0;
    virtual int Write(f9PRequest* request, uint32_t fid, f9PFid* entry, f9PNode* node, uint64_t offset,
                      const uint8_t* data, uint32_t count) = 0;
    virtual int Create(f9PRequest* request, uint32_t fid, const char* name, uint32_t length, uint32_t perm,
                       uint8_t mode) = 0;
    // 0 accepts the change; anything else is the request's result (the operation answered).
    virtual int SetLength(f9PRequest* request, uint32_t fid, f9PFid& entry, f9PNode& node, uint64_t oldLength,
                          uint64_t newLength);

private:
    struct QueueEntry
    {
        int32_t kind;
        void* item;
    };

    // Takes the oldest entry and wakes a producer waiting for room; false when none is queued.
    bool TakeEntry(QueueEntry* entry);
    int Handle(f9PRequest* request);
    int HandleVersion(f9PRequest* request);
    int HandleAttach(f9PRequest* request);
    int HandleWalk(f9PRequest* request);
    int HandleOpen(f9PRequest* request);
    int HandleCreate(f9PRequest* request);
    int HandleRead(f9PRequest* request);
    int HandleWrite(f9PRequest* request);
    // The fid a body of just fid[4] names: -1 with it found, else the request's result.
    int FindBodyFid(f9PRequest* request, uint32_t* fid, f9PFid** entry);
    int HandleClunk(f9PRequest* request);
    int HandleRemove(f9PRequest* request);
    int HandleStat(f9PRequest* request);
    int HandleWstat(f9PRequest* request);
    void DropFid(f9PConnection& connection, uint32_t fid, bool notify);
    void CloseConnection(f9PConnection* connection);
    void DestroyConnection(f9PConnection* connection);

    f9PNode* m_root = nullptr;
    f9PNode* m_connections = nullptr;
    fHashMap<fNetSocket, f9PConnection*> m_sockets;
    fHashMap<uint32_t, f9PNode*> m_connectionDirectories;

    fCriticalSection m_queueLock;
    PlatformConditionVariable m_queueTaken;
    fArray<QueueEntry> m_queue;
    uint32_t m_queueRead = 0;
    uint32_t m_queueCount = 0;
    bool m_queueStopped = false;

    uint64_t m_requests = 0;
    uint64_t m_errors = 0;
    uint64_t m_connectionsSeen = 0;
    uint64_t m_connectionsOpen = 0;
};
