// Hands the manager's file server a series of 9P2000 requests on one connection, each as the
// receiving side cuts them from the stream: size[4] type[1] tag[2] body, the size bounded by the
// negotiated one. Every body too short for its fields must close the connection without reading
// past it; answers are read and dropped. Built with KESTRO_FUZZ_SEED_WRITER it writes a session
// that lists and reads the tree and writes the control file.
#include "FuzzEngineMemory.h"
#include "FuzzSeeds.h"
#include "network/fNetEvent.h"
#include "network/fNetRemoteFileServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef KESTRO_FUZZ_SEED_WRITER
namespace
{
void NineFuzzDrain(int client)
{
    uint8_t sink[65536];
    while (::recv(client, sink, sizeof sink, MSG_DONTWAIT) > 0)
    {
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    {
        fNetRemoteFileServer server;
        fNetEvent accepted;
        accepted.kind = fNetEvent::kAccepted;
        accepted.connectionId = 1;
        server.OnTransportEvent(accepted);
        f9PConnection* connection = new f9PConnection(pair[1], 1);
        server.Enqueue(f9PServer::kQueueConnection, connection);
        size_t at = 0;
        for (int count = 0; count < 64 && size - at >= 7; ++count)
        {
            const uint32_t messageSize = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 |
                                         uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24;
            // What the receiving side refuses never reaches the server.
            if (messageSize < 7 || messageSize > connection->messageSize.load() || messageSize > size - at)
                break;
            f9PRequest* request = f9PRequest::Make(connection, data[at + 4], uint16_t(data[at + 5] | data[at + 6] << 8),
                                                   data + at + 7, messageSize - 7);
            server.Enqueue(f9PServer::kQueueRequest, request);
            server.Pump();
            NineFuzzDrain(pair[0]);
            at += messageSize;
        }
        server.Enqueue(f9PServer::kQueueClosed, connection);
        server.Pump();
    }
    ::close(pair[0]);
    return 0;
}
#else
namespace
{
struct SeedNine
{
    std::vector<uint8_t> b;
    SeedNine& U8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    SeedNine& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    SeedNine& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    SeedNine& U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
    SeedNine& Str(const std::string& s)
    {
        U16(uint16_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
};

void SeedMessage(std::vector<uint8_t>& input, uint8_t type, uint16_t tag, const SeedNine& body)
{
    SeedNine m;
    m.U32(uint32_t(body.b.size() + 7)).U8(type).U16(tag);
    input.insert(input.end(), m.b.begin(), m.b.end());
    input.insert(input.end(), body.b.begin(), body.b.end());
}
} // namespace

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    std::vector<uint8_t> session;
    SeedMessage(session, 100, 0xFFFF, SeedNine().U32(8192).Str("9P2000"));
    SeedMessage(session, 104, 1, SeedNine().U32(1).U32(0xFFFFFFFF).Str("u").Str(""));
    SeedMessage(session, 110, 2, SeedNine().U32(1).U32(2).U16(3).Str("connections").Str("1").Str("state"));
    SeedMessage(session, 112, 3, SeedNine().U32(2).U8(0));
    SeedMessage(session, 116, 4, SeedNine().U32(2).U64(0).U32(100));
    SeedMessage(session, 124, 5, SeedNine().U32(2));
    SeedMessage(session, 120, 6, SeedNine().U32(2));
    SeedMessage(session, 110, 7, SeedNine().U32(1).U32(3).U16(1).Str("ctl"));
    SeedMessage(session, 112, 8, SeedNine().U32(3).U8(1));
    SeedNine write;
    write.U32(3).U64(0).U32(12);
    const std::string command = "disconnect 9";
    write.b.insert(write.b.end(), command.begin(), command.end());
    SeedMessage(session, 118, 9, write);
    SeedMessage(session, 112, 10, SeedNine().U32(1).U8(0));
    SeedMessage(session, 116, 11, SeedNine().U32(1).U64(0).U32(8000));
    SeedMessage(session, 122, 12, SeedNine().U32(3));
    return FuzzWriteSeeds(argv[1], {session});
}
#endif
