// The manager's file tree: connection files read from the transport at each read, the control
// file's help text and its one command.
#include "network/fNetRemoteFileServer.h"

#include "kestro/src/core/strings/fStringA.h"
#include "network/fNetStreamTransport.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Serves a small file tree whose contents are produced at the moment of each read. Attach ties a
// fid to the root; Read then tries directories, the control file, the connection files and finally
// the ReadFile hook, in that order. Connection files are recognised by their place in the tree and
// by these tags, and their text comes from the transport given to SetTransport. Write accepts only
// the control file, where a disconnect command closes a connection by its id.
constexpr uint64_t kRemoteCtlTag = 1;
constexpr uint64_t kRemoteAddressTag = 2;
constexpr uint64_t kRemoteStatisticsTag = 3;
constexpr uint64_t kRemoteStateTag = 4;

const char kRemoteHelp[] =
    "Available commands:\n"
    "\n"
    "(write commands to the `ctl` file)\n"
    "\n"
    "connect <ip:port>          -- Initiate a connection to the specified address.\n"
    "disconnect <connection id> -- Disconnect the specified connection.\n";
} // namespace

fNetRemoteFileServer::fNetRemoteFileServer()
{
    // Read and search for everyone, writes for none: nothing can be removed or renamed.
    SetRoot(f9PNode::MakeDirectory(nullptr, "", 5));
    SetConnectionsDirectory(f9PNode::MakeDirectory(Root(), "connections", 5));
    // Mode 6 allows reads and writes. Unlike the nodes made by AddFile, this one keeps its
    // creation reference until the destructor, as Read, Write and SetLength compare against the
    // pointer.
    m_ctl = f9PNode::MakeFile(Root(), "ctl", 6, kRemoteCtlTag);
}

fNetRemoteFileServer::~fNetRemoteFileServer()
{
    if (m_ctl)
        m_ctl->Release();
    m_ctl = nullptr;
    // Shutdown is called from this body because, once it ends, virtual calls no longer reach this
    // class's overrides.
    Shutdown();
}

f9PNode* fNetRemoteFileServer::AddDirectory(f9PNode* parent, const char* name)
{
    f9PNode* directory = f9PNode::MakeDirectory(parent ? parent : Root(), name, 5);
    // The tree keeps it; callers use the pointer while the tree lives.
    if (directory)
        directory->Release();
    // The creation reference is already given up, so callers must not release this pointer. It is
    // null when the node could not be made.
    return directory;
}

f9PNode* fNetRemoteFileServer::AddFile(f9PNode* parent, const char* name, uint64_t tag)
{
    f9PNode* file = f9PNode::MakeFile(parent ? parent : Root(), name, 4, tag);
    if (file)
        file->Release();
    return file;
}

bool fNetRemoteFileServer::ReadFile(const f9PNode&, fStringA&)
{
    // False makes Read answer with an error; a derived server overrides this for the files it
    // added.
    return false;
}

int fNetRemoteFileServer::Attach(f9PRequest* request, uint32_t fid, const char* aname, uint32_t length)
{
    // The name is measured by length, not by a terminator. Only an empty name or exactly "/" is
    // accepted, so "/connections" is refused.
    if (length != 0 && !(length == 1 && aname[0] == '/'))
        return ReplyError(request, "Attach to non-root unsupported.");
    AddFid(*request->connection, fid, Root());
    const f9PQid& qid = Root()->Qid();
    // The answer is the root's qid: 1 type byte, 4 version bytes and 8 path bytes, 13 in all, with
    // the low byte first.
    uint8_t answer[13];
    answer[0] = qid.type;
    for (int i = 0; i < 4; ++i)
        answer[1 + i] = uint8_t(qid.version >> (8 * i));
    for (int i = 0; i < 8; ++i)
        answer[5 + i] = uint8_t(qid.path >> (8 * i));
    return Reply(request, answer, sizeof answer);
}

bool fNetRemoteFileServer::ConnectionFileText(const f9PNode& node, fStringA& text)
{
    const f9PNode* directory = node.Parent();
    // The node has to sit exactly two levels below the connections directory. Anything else
    // returns false, which lets Read go on to ReadFile.
    if (!m_transport || !directory || directory->Parent() != ConnectionsDirectory())
        return false;
    fNetStreamTransport::ConnectionInfo info;
    // The directory's tag is the connection id. The transport copies the record under its lock, so
    // the text below is made from one consistent snapshot. A released connection is not found: its
    // address is then an empty line and its state "closed".
    const bool known = m_transport->FindConnection(static_cast<uint32_t>(directory->Tag()), &info);
    char line[128];
    switch (node.Tag())
    {
    case kRemoteAddressTag:
        std::snprintf(line, sizeof line, "%s\n", known ? info.remoteAddress.CStr() : "");
        break;
    case kRemoteStatisticsTag:
        // Two 64-bit counters of 20 digits each and the labels come to 66 characters, which fits
        // the 128-byte line with its terminator.
        std::snprintf(line, sizeof line, "requests %" PRIu64 "\nbytes received %" PRIu64 "\n", info.requests,
                      info.bytesReceived);
        break;
    case kRemoteStateTag: std::snprintf(line, sizeof line, "%s\n", known && info.open ? "open" : "closed"); break;
    default: return false;
    }
    text = fStringA(line);
    return true;
}

int fNetRemoteFileServer::Read(f9PRequest* request, uint32_t, f9PFid*, f9PNode* node, uint64_t offset,
                               uint32_t count)
{
    if (!node)
        return ReplyError(request, "Unknown fid.");
    if (node->IsDirectory())
        return ReplyDirectory(request, *node, offset, count);
    // The control file is tested before the other files because its text is fixed and needs no
    // transport. The size leaves out the string's terminating zero.
    if (node == m_ctl)
        return ReplyBytes(request, kRemoteHelp, sizeof kRemoteHelp - 1, offset, count);
    fStringA text;
    if (!ConnectionFileText(*node, text) && !ReadFile(*node, text))
        return ReplyError(request, "File not not found.");
    // The text is rebuilt for each request, so the offset applies to the contents as they are now.
    return ReplyBytes(request, text.CStr(), text.Length(), offset, count);
}

int fNetRemoteFileServer::Write(f9PRequest* request, uint32_t, f9PFid*, f9PNode* node, uint64_t, const uint8_t* data,
                                uint32_t count)
{
    if (node != m_ctl)
        return ReplyError(request, "Permission denied.");
    // One command per write: "disconnect <id>", with an optional line end.
    char command[64];
    // At most 63 bytes are taken, which leaves room for the terminator that the string functions
    // below rely on.
    uint32_t n = count < sizeof command - 1 ? count : sizeof command - 1;
    std::memcpy(command, data, n);
    // "disconnect 7\r\n" arrives as 14 bytes and is cut to 12; the digits then start at index 11.
    while (n && (command[n - 1] == '\n' || command[n - 1] == '\r'))
        --n;
    command[n] = 0;
    static const char kDisconnect[] = "disconnect ";
    if (std::strncmp(command, kDisconnect, sizeof kDisconnect - 1) != 0)
        return ReplyError(request, "Not implemented.");
    const char* digits = command + sizeof kDisconnect - 1;
    char* end = nullptr;
    const unsigned long id = std::strtoul(digits, &end, 10);
    // The checks run from left to right, so a connection is closed only after there was at least
    // one digit, nothing followed the number and it fits 32 bits. An id that CloseConnectionById
    // does not accept gets the same error.
    if (end == digits || *end || id > 0xFFFFFFFFul || !CloseConnectionById(static_cast<uint32_t>(id)))
        return ReplyError(request, "Path element not found.");
    ++m_disconnects;
    // The reply carries the full count received, not the trimmed length, so the client sees its
    // whole write as accepted.
    uint8_t answer[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
    return Reply(request, answer, sizeof answer);
}

int fNetRemoteFileServer::Create(f9PRequest* request, uint32_t, const char*, uint32_t, uint32_t, uint8_t)
{
    return ReplyError(request, "Permission denied.");
}

int fNetRemoteFileServer::SetLength(f9PRequest* request, uint32_t, f9PFid&, f9PNode& node, uint64_t, uint64_t)
{
    // Truncating the control file before a command is what shells do; nothing else changes.
    if (&node == m_ctl)
        return 0;
    return ReplyError(request, "Permission denied.");
}
