// Request handling of the 9P2000 server: every body is read through a bounded reader (a body too
// short for its fields closes the connection), fids are checked before the concrete server is
// asked, and answers go out as one gathered send of header and payload.
#include "network/f9PServer.h"

#include "kestro/src/core/log/fLog.h"
#include "network/fNetBuffer.h"
#include "network/fNetEvent.h"
#include "network/fNetWireReader.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstring>

// Serves a node tree to 9P2000 clients: producers put connections, requests and closes into a
// bounded ring with Enqueue, and Pump takes them out in the same order. Handle picks a handler by
// message type, which parses the body, usually looks up a fid and ends in Reply, ReplyError or
// kClose, on which Pump shuts the connection. Each fid owns a reference on its node, so a node
// outlives its removal from the tree while a fid still names it. Only the ring is guarded by a
// lock; connections, fids and nodes are touched without one, so the other methods belong on one
// thread.
KESTRO_LOG_CHANNEL(g_log9P, "f9P");

namespace
{
constexpr uint8_t k9PTversion = 100;
constexpr uint8_t k9PTauth = 102;
constexpr uint8_t k9PTattach = 104;
// ReplyError writes this type itself, since it does not follow from the request's type as the
// answers of Reply do.
constexpr uint8_t k9PRerror = 107;
constexpr uint8_t k9PTflush = 108;
constexpr uint8_t k9PTwalk = 110;
constexpr uint8_t k9PTopen = 112;
constexpr uint8_t k9PTcreate = 114;
constexpr uint8_t k9PTread = 116;
constexpr uint8_t k9PTwrite = 118;
constexpr uint8_t k9PTclunk = 120;
constexpr uint8_t k9PTremove = 122;
constexpr uint8_t k9PTstat = 124;
constexpr uint8_t k9PTwstat = 126;
constexpr uint16_t k9PNoTag = 0xFFFF;
constexpr uint32_t k9PNoFid = 0xFFFFFFFFu;
constexpr uint32_t k9PAnswerBuffer = 8192;

// A little-endian writer over a fixed buffer; Ok() is false once anything did not fit.
class NinePWriter
{
public:
    NinePWriter(uint8_t* buffer, uint32_t capacity) : m_buffer(buffer), m_capacity(capacity) {}
    bool Ok() const { return m_ok; }
    uint32_t Length() const { return m_at; }
    void Put(const void* bytes, uint32_t n)
    {
        // m_at never passes m_capacity, so the subtraction cannot wrap. A failure sticks: later
        // puts that would fit are refused too, so no message goes on past a missing field.
        if (!m_ok || m_capacity - m_at < n)
        {
            m_ok = false;
            return;
        }
        std::memcpy(m_buffer + m_at, bytes, n);
        m_at += n;
    }
    void U8(uint8_t v) { Put(&v, 1); }
    void U16(uint16_t v)
    {
        const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        Put(b, 2);
    }
    void U32(uint32_t v)
    {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Put(b, 4);
    }
    void U64(uint64_t v)
    {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
    void Str(const char* text, uint32_t n)
    {
        // The prefix is 16 bits wide, so n has to stay below 65536 for prefix and bytes to agree.
        U16(static_cast<uint16_t>(n));
        Put(text, n);
    }
    void Qid(const f9PQid& qid)
    {
        U8(qid.type);
        U32(qid.version);
        U64(qid.path);
    }

private:
    uint8_t* m_buffer;
    uint32_t m_capacity;
    uint32_t m_at = 0;
    bool m_ok = true;
};

// A 9P string: the reader fails when its bytes are not all there.
const char* NinePReadString(fNetWireReader& reader, uint32_t* length)
{
    *length = reader.U16();
    // The pointer leads into the request's body and the text has no terminator: use it with its
    // length, after checking reader.Ok(), and before an answer frees the body.
    return reinterpret_cast<const char*>(reader.Bytes(*length));
}

uint32_t NinePTextLength(const char* text)
{
    return static_cast<uint32_t>(std::strlen(text));
}

// A node's stat as Tstat and directory reads give it: size[2] = 57 + name length, then the fields.
void NinePWriteStat(NinePWriter& out, const f9PNode& node)
{
    // The 57 bytes are 39 of fixed fields after the size, 2 for the name's own prefix, and 5, 5
    // and 6 for the three constant strings. The size does not count its own two bytes, so a node
    // named "state" writes 62 and takes 64 bytes in all.
    const uint32_t nameLength = static_cast<uint32_t>(node.Name().Length());
    out.U16(static_cast<uint16_t>(nameLength + 57));
    out.U16(0);
    out.U32(0);
    out.Qid(node.Qid());
    out.U32(node.Mode());
    out.U32(0);
    out.U32(0);
    out.U64(node.Length());
    out.Str(node.Name().CStr(), nameLength);
    out.Str("uid", 3);
    out.Str("gid", 3);
    out.Str("muid", 4);
}
} // namespace

f9PServer::f9PServer(uint32_t queueCapacity)
{
    // A ring of size 0 would count as full while empty, leaving Enqueue waiting for good, and the
    // slot arithmetic divides by the size.
    m_queue.Resize(queueCapacity ? queueCapacity : 1);
}

f9PServer::~f9PServer()
{
    // A derived server's part is already destroyed here, so calls made from this Shutdown cannot
    // reach its overrides. Running Shutdown earlier as well is fine: a second run finds the ring,
    // the maps and the root empty.
    Shutdown();
}

void f9PServer::Shutdown()
{
    // Stopping comes first so that blocked producers give up and no new entry can arrive behind
    // the drain below.
    StopQueue();
    // Whatever is still queued: connections are recorded or destroyed, requests dropped.
    QueueEntry entry;
    while (TakeEntry(&entry))
    {
        // Recording is enough, as the loop over m_sockets below destroys what is left. If the
        // connection's close entry is queued too, that entry destroys it first and takes it out of
        // the map.
        if (entry.kind == kQueueConnection)
            m_sockets[static_cast<f9PConnection*>(entry.item)->socket] = static_cast<f9PConnection*>(entry.item);
        else if (entry.kind == kQueueClosed)
        {
            f9PConnection* connection = static_cast<f9PConnection*>(entry.item);
            CloseConnection(connection);
            DestroyConnection(connection);
        }
        else
            f9PRequest::Free(static_cast<f9PRequest*>(entry.item));
    }
    // DestroyConnection erases the entry, so the first one is fetched afresh each time instead of
    // iterating over a map that changes.
    while (m_sockets.Size())
    {
        f9PConnection* connection = m_sockets.Begin()->Value();
        CloseConnection(connection);
        DestroyConnection(connection);
    }
    for (auto it = m_connectionDirectories.begin(); it != m_connectionDirectories.end(); ++it)
        (*it).Value()->FreeSubtree();
    m_connectionDirectories.Clear();
    SetConnectionsDirectory(nullptr);
    if (m_root)
        m_root->FreeSubtree();
    m_root = nullptr;
}

// Takes over the caller's reference without adding one. While the root is null, HandleRead and
// HandleWrite skip the fid checks and pass null for the fid entry and the node.
void f9PServer::SetRoot(f9PNode* root)
{
    if (m_root)
        m_root->Release();
    m_root = root;
}

// Takes over the caller's reference, as SetRoot does. While it is null, OnTransportEvent makes no
// directories for new connections.
void f9PServer::SetConnectionsDirectory(f9PNode* directory)
{
    if (m_connections)
        m_connections->Release();
    m_connections = directory;
}

f9PNode* f9PServer::ConnectionDirectory(uint32_t connectionId) const
{
    f9PNode* const* found = m_connectionDirectories.Find(connectionId);
    return found ? *found : nullptr;
}

// Blocks while the ring is full, so a slow Pump holds producers back instead of letting the queue
// grow. On false the item was not taken and still belongs to the caller.
bool f9PServer::Enqueue(int32_t kind, void* item)
{
    m_queueLock.Lock();
    // The condition is tested again after each wake, because another producer may have filled the
    // freed slot first or the queue may have been stopped.
    while (!m_queueStopped && m_queueCount == m_queue.Count())
        fConditionWait(m_queueTaken, m_queueLock);
    if (m_queueStopped)
    {
        m_queueLock.Unlock();
        return false;
    }
    const uint32_t capacity = static_cast<uint32_t>(m_queue.Count());
    // The write position follows from the read position and the count: with capacity 4, read 3 and
    // count 2 the entry goes to slot (3 + 2) % 4 = 1.
    m_queue[(m_queueRead + m_queueCount) % capacity] = QueueEntry{kind, item};
    ++m_queueCount;
    m_queueLock.Unlock();
    return true;
}

void f9PServer::StopQueue()
{
    m_queueLock.Lock();
    // Set under the lock, so a producer cannot test the flag, miss the change and then sleep
    // through the wake. All are woken because each has to return false.
    m_queueStopped = true;
    m_queueTaken.WakeAll();
    m_queueLock.Unlock();
}

// Never waits: false means the ring is empty right now. It ignores the stop flag, which is what
// lets Shutdown drain the entries left after StopQueue.
bool f9PServer::TakeEntry(QueueEntry* entry)
{
    m_queueLock.Lock();
    const bool any = m_queueCount != 0;
    if (any)
    {
        *entry = m_queue[m_queueRead];
        m_queueRead = (m_queueRead + 1) % static_cast<uint32_t>(m_queue.Count());
        --m_queueCount;
        // A producer waiting for room goes on.
        m_queueTaken.WakeAll();
    }
    m_queueLock.Unlock();
    return any;
}

// Runs until the ring is empty, including entries that arrive meanwhile. A connection is deleted
// only at its close entry, which is queued behind its requests, so the connection pointer in each
// request is still good when it is handled.
void f9PServer::Pump()
{
    QueueEntry entry;
    while (TakeEntry(&entry))
    {
        switch (entry.kind)
        {
        case kQueueConnection:
        {
            f9PConnection* connection = static_cast<f9PConnection*>(entry.item);
            m_sockets[connection->socket] = connection;
            ++m_connectionsSeen;
            ++m_connectionsOpen;
            break;
        }
        case kQueueClosed:
        {
            f9PConnection* connection = static_cast<f9PConnection*>(entry.item);
            CloseConnection(connection);
            DestroyConnection(connection);
            break;
        }
        default:
        {
            f9PRequest* request = static_cast<f9PRequest*>(entry.item);
            // Closing here only shuts the socket and drops the fids. The connection object stays,
            // since later requests in the ring may still point to it.
            if (Handle(request) == kClose)
                CloseConnection(request->connection);
            f9PRequest::Free(request);
            break;
        }
        }
    }
}

void f9PServer::DropFid(f9PConnection& connection, uint32_t fid, bool notify)
{
    f9PFid* entry = connection.fids.Find(fid);
    if (!entry)
        return;
    // The notice comes while the fid is still in the map and its node still referenced, so the
    // receiver can look at both.
    if (notify)
        Clunked(*entry, fid, connection);
    // The node is copied out because entry is gone after the erase. Its reference goes last, as
    // that may free the node and, through it, its parents.
    f9PNode* node = entry->node;
    connection.fids.Erase(fid);
    if (node)
        node->Release();
}

void f9PServer::CloseConnection(f9PConnection* connection)
{
    m_sockets.Erase(connection->socket);
    // Each fid goes with its node's reference, so requests still queued find no fid to use. A
    // request handled after an early close can still attach or walk a new fid: those go at the
    // connection's last close too.
    while (connection->fids.Size())
        DropFid(*connection, connection->fids.Begin()->Key(), true);
    // A second close still drops fids made since the first, but must not shut the socket or lower
    // the open count again.
    if (connection->closed)
        return;
    // Shut, not closed: the receiving side may still wait on the descriptor, which must not be
    // reused before the connection's close entry has destroyed it.
    ::shutdown(connection->socket, SHUT_RDWR);
    connection->closed = true;
    fLogDebug(g_log9P, "f9P", "connection %u closed", connection->connectionId);
    --m_connectionsOpen;
}

bool f9PServer::CloseConnectionById(uint32_t connectionId)
{
    for (auto it = m_sockets.begin(); it != m_sockets.end(); ++it)
    {
        f9PConnection* connection = (*it).Value();
        if (connection->connectionId == connectionId && !connection->closed)
        {
            // CloseConnection erases from the map being walked, so the loop has to end here. The
            // object itself lives on until its close entry is taken.
            CloseConnection(connection);
            return true;
        }
    }
    return false;
}

// Pump and Shutdown call CloseConnection before this even for a connection already closed, which
// releases the nodes of late fids. The Clear below releases no node, because an f9PFid holds only
// a plain pointer.
void f9PServer::DestroyConnection(f9PConnection* connection)
{
    if (!connection->closed)
        CloseConnection(connection);
    m_sockets.Erase(connection->socket);
    // The descriptor is given back only here, once the connection's last entry has been taken or
    // the server is going down.
    if (connection->socket != kInvalidNetSocket)
        fNetCore::CloseSocket(connection->socket);
    connection->fids.Clear();
    delete connection;
}

// Null means the number is taken and nothing changed; clients choose fid numbers, so callers must
// check. The new fid gets a reference of its own, and its openMode starts at -1, not open.
f9PFid* f9PServer::AddFid(f9PConnection& connection, uint32_t fid, f9PNode* node)
{
    if (connection.fids.Contains(fid))
        return nullptr;
    f9PFid* entry = &connection.fids[fid];
    entry->node = node;
    if (node)
        node->AddRef();
    return entry;
}

f9PFid* f9PServer::FindFid(f9PConnection& connection, uint32_t fid)
{
    return connection.fids.Find(fid);
}

void f9PServer::Clunked(f9PFid&, uint32_t, f9PConnection&) {}

// A result of 0 lets HandleWstat go on and store the new length. Another result is returned as the
// outcome of the whole request, so whoever gives one must have answered already or want the
// connection closed.
int f9PServer::SetLength(f9PRequest*, uint32_t, f9PFid&, f9PNode&, uint64_t, uint64_t)
{
    return 0;
}

int f9PServer::Reply(f9PRequest* request, const void* payload, uint32_t length)
{
    f9PConnection* connection = request->connection;
    // The body is freed before the send, so payload must not point into it. The handlers here pass
    // buffers of their own.
    request->FreeBody();
    if (connection->closed)
        return kClose;
    uint8_t header[7];
    NinePWriter head(header, sizeof header);
    // The size counts the whole message, itself included: 4 bytes of size, 1 of type and 2 of tag
    // make the 7. An answer without payload is just this header.
    head.U32(length + 7);
    // In 9P an answer's type is the request's plus one, so a version request of 100 is answered
    // with 101.
    head.U8(static_cast<uint8_t>(request->type + 1));
    head.U16(request->tag);
    fNetBuffer pieces[2] = {{7, header}, {length, static_cast<const uint8_t*>(payload)}};
    const int sent = fNetCore::SendAll(connection->socket, pieces, length ? 2 : 1, uint64_t(length) + 7);
    return sent == fNetCore::kSendOk ? kAnswered : kClose;
}

int f9PServer::ReplyError(f9PRequest* request, const char* text)
{
    f9PConnection* connection = request->connection;
    request->FreeBody();
    // Counted even when the connection is closed and no text goes out.
    ++m_errors;
    if (connection->closed)
        return kClose;
    const uint32_t length = NinePTextLength(text);
    uint8_t header[9];
    NinePWriter head(header, sizeof header);
    // The 9 is the usual header of 7 plus the text's length prefix of 2: "Unknown fid." has 12
    // characters and makes a message of 21 bytes. Like a payload, the text must not lie in the
    // body just freed.
    head.U32(length + 9);
    head.U8(k9PRerror);
    head.U16(request->tag);
    head.U16(static_cast<uint16_t>(length));
    fNetBuffer pieces[2] = {{9, header}, {length, reinterpret_cast<const uint8_t*>(text)}};
    const int sent = fNetCore::SendAll(connection->socket, pieces, 2, uint64_t(length) + 9);
    return sent == fNetCore::kSendOk ? kRefused : kClose;
}

int f9PServer::Handle(f9PRequest* request)
{
    ++m_requests;
    switch (request->type)
    {
    case k9PTversion: return HandleVersion(request);
    case k9PTauth: return ReplyError(request, "Authentication not required.");
    case k9PTattach: return HandleAttach(request);
    // Requests are handled one after another in queue order, so the one a flush names has been
    // dealt with by now and there is nothing to cancel.
    case k9PTflush: return Reply(request, nullptr, 0);
    case k9PTwalk: return HandleWalk(request);
    case k9PTopen: return HandleOpen(request);
    case k9PTcreate: return HandleCreate(request);
    case k9PTread: return HandleRead(request);
    case k9PTwrite: return HandleWrite(request);
    case k9PTclunk: return HandleClunk(request);
    case k9PTremove: return HandleRemove(request);
    case k9PTstat: return HandleStat(request);
    case k9PTwstat: return HandleWstat(request);
    default: return ReplyError(request, "Unknown message type.");
    }
}

int f9PServer::HandleVersion(f9PRequest* request)
{
    fNetWireReader reader(request->body, request->bodyLength);
    uint32_t messageSize = reader.U32();
    uint32_t versionLength = 0;
    NinePReadString(reader, &versionLength);
    // A version request must carry the special tag 0xFFFF; one with an ordinary tag ends the
    // connection.
    if (!reader.Ok() || request->tag != k9PNoTag)
        return kClose;
    // The client may lower the size but not raise it: an offer of 65536 is answered with 8192, an
    // offer of 4096 stays.
    if (messageSize > f9PConnection::kMaxMessageSize)
        messageSize = f9PConnection::kMaxMessageSize;
    request->connection->messageSize.store(messageSize, std::memory_order_relaxed);
    request->connection->versionWord = 0;
    uint8_t answer[16];
    NinePWriter out(answer, sizeof answer);
    out.U32(messageSize);
    out.Str("9P2000", 6);
    return Reply(request, answer, out.Length());
}

int f9PServer::HandleAttach(f9PRequest* request)
{
    fNetWireReader reader(request->body, request->bodyLength);
    const uint32_t fid = reader.U32();
    const uint32_t afid = reader.U32();
    uint32_t unameLength = 0, anameLength = 0;
    NinePReadString(reader, &unameLength);
    const char* aname = NinePReadString(reader, &anameLength);
    if (!reader.Ok())
        return kClose;
    // Authentication is refused in Handle, so no client can own a valid afid and only the "no fid"
    // value is accepted.
    if (afid != k9PNoFid)
        return ReplyError(request, "Invalid afid");
    if (request->connection->fids.Contains(fid))
        return ReplyError(request, "fid already in use.");
    // The body stays valid until the concrete server answers.
    return Attach(request, fid, aname, anameLength);
}

int f9PServer::HandleWalk(f9PRequest* request)
{
    f9PConnection& connection = *request->connection;
    fNetWireReader reader(request->body, request->bodyLength);
    const uint32_t fid = reader.U32();
    const uint32_t newFid = reader.U32();
    const uint16_t count = reader.U16();
    if (!reader.Ok())
        return kClose;
    f9PFid* entry = connection.fids.Find(fid);
    if (!entry)
        return ReplyError(request, "Unknown fid.");

    uint8_t answer[k9PAnswerBuffer];
    if (count == 0)
    {
        f9PNode* node = entry->node;
        if (newFid == fid)
        {
            // Cloned onto itself: the same node, no longer open. The node is held across the
            // drop, which may hold its last reference (a detached node).
            node->AddRef();
            DropFid(connection, fid, true);
            AddFid(connection, newFid, node);
            node->Release();
        }
        else if (!AddFid(connection, newFid, node))
            return ReplyError(request, "fid already in use.");
        // Zero names walked means zero qids, so the payload is only the count.
        NinePWriter out(answer, sizeof answer);
        out.U16(0);
        return Reply(request, answer, out.Length());
    }

    f9PNode* node = entry->node;
    if (!node || !node->IsDirectory())
        return ReplyError(request, "File is not a directory.");
    NinePWriter out(answer, sizeof answer);
    // Holds the place of the qid count, which is known only after the walk and written over these
    // two bytes at the end.
    out.U16(0);
    uint16_t reached = 0;
    bool complete = true;
    for (uint16_t i = 0; i < count; ++i)
    {
        uint32_t length = 0;
        const char* name = NinePReadString(reader, &length);
        if (!reader.Ok())
            return kClose;
        if (length == 1 && name[0] == '.')
            return kClose;
        f9PNode* next = nullptr;
        // Going up from a node without a parent stays on it, so a walk cannot leave the tree at
        // the root.
        if (length == 2 && name[0] == '.' && name[1] == '.')
            next = node->Parent() ? node->Parent() : node;
        else
            next = node->FindChild(name, length);
        if (!next)
        {
            complete = false;
            break;
        }
        node = next;
        out.Qid(node->Qid());
        // Each qid takes 13 bytes, so 630 of them fill the 8192-byte buffer exactly (2 + 630 * 13)
        // and one more closes the connection.
        if (!out.Ok())
            return kClose;
        ++reached;
    }
    if (complete)
    {
        // The new fid is made only when every name was found. With three names of which the second
        // is missing, the answer holds one qid and newFid stays unused, which tells the client how
        // far the walk got.
        if (connection.fids.Contains(newFid))
            return ReplyError(request, "fid already in use.");
        AddFid(connection, newFid, node);
    }
    answer[0] = static_cast<uint8_t>(reached);
    answer[1] = static_cast<uint8_t>(reached >> 8);
    return Reply(request, answer, out.Length());
}

int f9PServer::HandleOpen(f9PRequest* request)
{
    fNetWireReader reader(request->body, request->bodyLength);
    const uint32_t fid = reader.U32();
    const uint8_t mode = reader.U8();
    if (!reader.Ok())
        return kClose;
    f9PFid* entry = request->connection->fids.Find(fid);
    if (!entry)
        return ReplyError(request, "Unknown fid.");
    // The access is the low two bits; OTRUNC and ORCLOSE above them add no exemption.
    static const uint32_t kRequired[4] = {4, 2, 6, 1};
    // Read needs 4, write 2, read and write 6, execute 1, tested against the lowest three mode
    // bits. A file made with permission 4 opens for mode 0, but for mode 2 it gives 4 & 6 = 4, not
    // 6, and is refused.
    const uint32_t required = kRequired[mode & 3];
    f9PNode* node = entry->node;
    if ((node->Mode() & 7 & required) != required)
        return ReplyError(request, "Permission denied.");
    // Directories open for plain reading only; their contents change through create, remove and
    // wstat.
    if (node->IsDirectory() && (mode & 3) != 0)
        return ReplyError(request, "File is a directory.");
    entry->openMode = mode;
    uint8_t answer[17];
    NinePWriter out(answer, sizeof answer);
    out.Qid(node->Qid());
    out.U32(0);
    return Reply(request, answer, out.Length());
}

int f9PServer::HandleCreate(f9PRequest* request)
{
    fNetWireReader reader(request->body, request->bodyLength);
    const uint32_t fid = reader.U32();
    uint32_t length = 0;
    const char* name = NinePReadString(reader, &length);
    const uint32_t perm = reader.U32();
    const uint8_t mode = reader.U8();
    if (!reader.Ok())
        return kClose;
    // The fid has not been looked up at this point, so Create has to do that. The name points into
    // the body and is lost once an answer is sent.
    return Create(request, fid, name, length, perm, mode);
}

int f9PServer::HandleRead(f9PRequest* request)
{
    fNetWireReader reader(request->body, request->bodyLength);
    const uint32_t fid = reader.U32();
    const uint64_t offset = reader.U64();
    uint32_t count = reader.U32();
    if (!reader.Ok())
        return kClose;
    // An answer never exceeds the negotiated size: size, type, tag and count take 11 bytes.
    const uint32_t messageSize = request->connection->messageSize.load(std::memory_order_relaxed);
    // At the full size of 8192 this leaves 8181 bytes of data. The test keeps a negotiated size
    // below 11 from wrapping round to a huge room.
    const uint32_t room = messageSize > 11 ? messageSize - 11 : 0;
    if (count > room)
        count = room;
    // A server without a node tree does its own fid handling, so its Read must expect null for
    // both the entry and the node.
    if (!m_root)
        return Read(request, fid, nullptr, nullptr, offset, count);
    f9PFid* entry = request->connection->fids.Find(fid);
    if (!entry)
        return ReplyError(request, "Unknown fid.");
    if (entry->openMode != 0 && entry->openMode != 2)
        return ReplyError(request, "File not open with read access.");
    return Read(request, fid, entry, entry->node, offset, count);
}

int f9PServer::HandleWrite(f9PRequest* request)
{
    fNetWireReader reader(request->body, request->bodyLength);
    const uint32_t fid = reader.U32();
    const uint64_t offset = reader.U64();
    const uint32_t count = reader.U32();
    // A count larger than the bytes that came would let Write read past the body, so it is treated
    // as a broken message.
    if (!reader.Ok() || count > reader.Left())
        return kClose;
    // The data follows the fid (4), the offset (8) and the count (4).
    const uint8_t* data = request->body + 16;
    if (!m_root)
        return Write(request, fid, nullptr, nullptr, offset, data, count);
    f9PFid* entry = request->connection->fids.Find(fid);
    if (!entry)
        return ReplyError(request, "Unknown fid.");
    // The mask strips the flags above the access bits, so 0x11 still counts as write access. A fid
    // that is not open holds -1, which becomes 15 and is refused.
    const int32_t access = entry->openMode & 0xF;
    if (access != 1 && access != 2)
        return ReplyError(request, "File not open with write access.");
    if (entry->node->IsDirectory())
        return ReplyError(request, "File is a directory.");
    return Write(request, fid, entry, entry->node, offset, data, count);
}

int f9PServer::FindBodyFid(f9PRequest* request, uint32_t* fid, f9PFid** entry)
{
    fNetWireReader reader(request->body, request->bodyLength);
    *fid = reader.U32();
    if (!reader.Ok())
        return kClose;
    *entry = request->connection->fids.Find(*fid);
    if (!*entry)
        return ReplyError(request, "Unknown fid.");
    // Negative means go on: fid and entry are set and nothing has been sent. Callers return any
    // other result at once, because the request is then already finished.
    return -1;
}

int f9PServer::HandleClunk(f9PRequest* request)
{
    uint32_t fid = 0;
    f9PFid* entry = nullptr;
    if (const int refused = FindBodyFid(request, &fid, &entry); refused >= 0)
        return refused;
    DropFid(*request->connection, fid, true);
    return Reply(request, nullptr, 0);
}

int f9PServer::HandleRemove(f9PRequest* request)
{
    uint32_t fid = 0;
    f9PFid* entry = nullptr;
    if (const int refused = FindBodyFid(request, &fid, &entry); refused >= 0)
        return refused;
    f9PNode* node = entry->node;
    // A remove always drops the fid, whether or not the node goes.
    node->AddRef();
    DropFid(*request->connection, fid, true);
    // Removal is governed by the parent's write bit, not the node's own. A root or a node already
    // detached has no parent and is refused, and Detach refuses a directory that still has
    // children.
    const bool parentWritable = node->Parent() && (node->Parent()->Mode() & f9PNode::kOthersWrite);
    const bool detached = parentWritable && node->Detach();
    // The reference taken above kept the node valid after its fid was dropped; this release may
    // free it, so node is not used below.
    node->Release();
    if (!detached)
        return ReplyError(request, "Permission denied.");
    return Reply(request, nullptr, 0);
}

int f9PServer::HandleStat(f9PRequest* request)
{
    uint32_t fid = 0;
    f9PFid* entry = nullptr;
    if (const int refused = FindBodyFid(request, &fid, &entry); refused >= 0)
        return refused;
    const f9PNode& node = *entry->node;
    const uint32_t nameLength = static_cast<uint32_t>(node.Name().Length());
    uint8_t answer[k9PAnswerBuffer];
    NinePWriter out(answer, sizeof answer);
    // The stat sits behind a length of its own, so 2 + 8190 bytes are all the buffer holds. A
    // longer name gets an empty stat instead. For a 5-letter name the outer length is 64 and the
    // payload 66 bytes.
    if (nameLength + 59 > 8190)
    {
        out.U16(0);
        return Reply(request, answer, out.Length());
    }
    out.U16(static_cast<uint16_t>(nameLength + 59));
    NinePWriteStat(out, node);
    return Reply(request, answer, out.Length());
}

int f9PServer::ReplyBytes(f9PRequest* request, const void* bytes, uint64_t length, uint64_t offset, uint32_t count)
{
    // Limiting the start to the length makes a read at or past the end return 0 bytes, the usual
    // end of file, and keeps the next subtraction from wrapping.
    const uint64_t start = offset < length ? offset : length;
    const uint64_t left = length - start;
    const uint32_t n = static_cast<uint32_t>(left < count ? left : count);
    uint8_t answer[k9PAnswerBuffer];
    if (n > sizeof answer - 4)
        return ReplyError(request, "Bad offset.");
    NinePWriter out(answer, sizeof answer);
    out.U32(n);
    out.Put(static_cast<const uint8_t*>(bytes) + start, n);
    return Reply(request, answer, out.Length());
}

int f9PServer::ReplyDirectory(f9PRequest* request, const f9PNode& directory, uint64_t offset, uint32_t count)
{
    const f9PNode* child = directory.FirstChild();
    uint64_t at = 0;
    // Offsets count the bytes of the stats before them, name length plus 59 each. Children named
    // "a" and "bb" take 60 and 61 bytes, so 0, 60 and 121 are the valid offsets.
    while (child && at < offset)
    {
        at += child->Name().Length() + 59;
        child = child->NextSibling();
    }
    // An offset inside an entry or beyond the last one ends here; 30 in that example stops at 60.
    // An offset exactly at the end passes and gives an empty answer.
    if (at != offset)
        return ReplyError(request, "Bad offset.");
    uint8_t answer[k9PAnswerBuffer];
    NinePWriter out(answer, sizeof answer);
    out.U32(0);
    for (; child; child = child->NextSibling())
    {
        const uint64_t size = child->Name().Length() + 59;
        // Only whole entries are sent. The 4 bytes of the count are left out of the comparison
        // with the client's count but do take room in the buffer.
        if (out.Length() - 4 + size > count || out.Length() + size > sizeof answer)
            break;
        NinePWriteStat(out, *child);
    }
    const uint32_t n = out.Length() - 4;
    // The count was written as 0 before the entries and is filled in now, low byte first.
    answer[0] = uint8_t(n);
    answer[1] = uint8_t(n >> 8);
    answer[2] = uint8_t(n >> 16);
    answer[3] = uint8_t(n >> 24);
    return Reply(request, answer, out.Length());
}

int f9PServer::HandleWstat(f9PRequest* request)
{
    fNetWireReader reader(request->body, request->bodyLength);
    const uint32_t fid = reader.U32();
    const uint16_t statBytes = reader.U16();
    // The fixed fields take 41 bytes and four empty strings 8 more, so no stat shorter than 49
    // bytes can be complete.
    if (!reader.Ok() || statBytes <= 48 || statBytes > reader.Left())
        return kClose;
    // The stat gets a reader bounded to its own bytes, starting after the fid (4) and the length
    // (2), so its strings cannot run on into whatever follows.
    fNetWireReader stat(request->body + 6, statBytes);
    stat.U16();
    const uint16_t type = stat.U16();
    const uint32_t dev = stat.U32();
    const uint8_t qidType = stat.U8();
    const uint32_t qidVersion = stat.U32();
    const uint64_t qidPath = stat.U64();
    const uint32_t mode = stat.U32();
    stat.U32();
    stat.U32();
    const uint64_t length = stat.U64();
    uint32_t nameLength = 0, uidLength = 0, gidLength = 0, muidLength = 0;
    const char* name = NinePReadString(stat, &nameLength);
    NinePReadString(stat, &uidLength);
    NinePReadString(stat, &gidLength);
    NinePReadString(stat, &muidLength);
    if (!stat.Ok())
        return kClose;

    f9PFid* entry = request->connection->fids.Find(fid);
    if (!entry)
        return ReplyError(request, "Unknown fid.");
    f9PNode& node = *entry->node;
    f9PNode* parent = node.Parent();
    if (!parent)
        return ReplyError(request, "Permission denied.");
    // An empty name means the name is to be kept.
    if (nameLength)
    {
        // Renaming needs write access to the parent. A node may be given the name it already has,
        // but not a sibling's, since FindChild finds nodes by name alone.
        const f9PNode* holder = parent->FindChild(name, nameLength);
        if (!(parent->Mode() & f9PNode::kOthersWrite) || (holder && holder != &node))
            return ReplyError(request, "Permission denied.");
        node.SetName(fStringA::FromChars(name, nameLength));
    }
    // All ones means the length is to be kept. Otherwise the node itself must be writable, and a
    // directory accepts only 0.
    if (length != ~uint64_t(0))
    {
        if (!(node.Mode() & f9PNode::kOthersWrite) || (node.IsDirectory() && length != 0))
            return ReplyError(request, "Permission denied.");
        const int result = SetLength(request, fid, *entry, node, node.Length(), length);
        if (result != 0)
            return result;
        node.SetLength(length);
    }
    // The remaining fields cannot be changed, so each must hold its "leave alone" value: all ones
    // for numbers, empty for strings. The two words after the mode and the last string are read
    // but not compared.
    const bool unchanged = mode == 0xFFFFFFFFu && type == 0xFFFF && dev == 0xFFFFFFFFu && qidType == 0xFF &&
                           qidVersion == 0xFFFFFFFFu && qidPath == ~uint64_t(0) && uidLength == 0 && gidLength == 0;
    if (!unchanged)
        return ReplyError(request, "Permission denied.");
    return Reply(request, nullptr, 0);
}

void f9PServer::OnTransportEvent(const fNetEvent& event)
{
    if (event.kind == fNetEvent::kConnected || event.kind == fNetEvent::kAccepted)
    {
        if (!m_connections)
            return;
        char name[16];
        // The largest 32-bit id has 10 digits, so it fits in 16 bytes with its terminator.
        std::snprintf(name, sizeof name, "%u", event.connectionId);
        // Permission 4 gives the directory the low bits 5, without the write bit, so HandleRemove
        // refuses clients that try to delete the files inside. Null also covers an id whose
        // directory already exists.
        f9PNode* directory = f9PNode::MakeDirectory(m_connections, name, 4, event.connectionId);
        if (!directory)
            return;
        static const char* const kFiles[] = {"remote_address", "statistics", "state"};
        for (uint32_t i = 0; i < 3; ++i)
            if (f9PNode* file = f9PNode::MakeFile(directory, kFiles[i], 4, 2 + i))
                file->Release();
        // The map keeps the creator's reference, which FreeSubtree uses up when the connection is
        // removed or the server shuts down.
        m_connectionDirectories[event.connectionId] = directory;
    }
    else if (event.kind == fNetEvent::kRemoved)
    {
        f9PNode* const* found = m_connectionDirectories.Find(event.connectionId);
        if (!found)
            return;
        // Copied out first, because found points into the map and is no longer good after the
        // erase. Clients with fids in this directory keep their detached nodes until they drop
        // them.
        f9PNode* directory = *found;
        m_connectionDirectories.Erase(event.connectionId);
        directory->FreeSubtree();
    }
}
