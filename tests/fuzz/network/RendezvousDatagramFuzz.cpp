// Feeds the rendezvous link a series of datagrams from its server: each is a 16-bit length and
// that many bytes (at most the link's 1472). Counts and strings that run past a datagram must be
// refused without reading beyond it, and the NAT traversal session they drive must stay sound.
// Built with KESTRO_FUZZ_SEED_WRITER it writes a session's datagrams from creation to its end.
#include "FuzzEngineMemory.h"
#include "FuzzSeeds.h"
#include "network/fNetNATTraversalFactory.h"
#include "network/fNetRendezvousLink.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef KESTRO_FUZZ_SEED_WRITER
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool ok = false;
    const fNetAddress server = fNetAddress::Parse("127.0.0.1:3478", &ok);
    fNetNATTraversalFactory factory(nullptr, nullptr);
    fNetRendezvousLink link(kInvalidNetSocket, server, &factory);
    size_t at = 0;
    for (int count = 0; count < 32 && size - at >= 2; ++count)
    {
        size_t length = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        if (length > size - at)
            length = size - at;
        if (length > fNetRendezvousLink::kMaxDatagram)
            length = fNetRendezvousLink::kMaxDatagram;
        // A copy of exactly the datagram's bytes, so a read past it is caught.
        std::vector<uint8_t> datagram(data + at, data + at + length);
        link.HandleDatagram(server, datagram.data(), uint32_t(datagram.size()));
        at += length;
        if (const fNetNATTraversalHandle& session = link.CurrentSession())
            if (session->GetState() > fNetNATTraversal::State_Finished || session->Checks().Count() > 2 * 1472)
                std::abort();
    }
    return 0;
}
#else
namespace
{
struct SeedDatagram
{
    std::vector<uint8_t> b;
    explicit SeedDatagram(uint8_t kind) { U32(0xFF10BB13u).U16(0).U8(kind); }
    SeedDatagram& U8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    SeedDatagram& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    SeedDatagram& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    SeedDatagram& Str(const std::string& s)
    {
        U16(uint16_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
};

void SeedAppend(std::vector<uint8_t>& input, const SeedDatagram& d)
{
    input.push_back(uint8_t(d.b.size()));
    input.push_back(uint8_t(d.b.size() >> 8));
    input.insert(input.end(), d.b.begin(), d.b.end());
}
} // namespace

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    std::vector<std::vector<uint8_t>> seeds;
    std::vector<uint8_t> session;
    SeedAppend(session, SeedDatagram(1).U32(5));
    SeedAppend(session, SeedDatagram(8).U32(7).U32(1).U32(40).U8(1).U32(1).Str("10.0.0.1:1").Str("peer"));
    SeedAppend(session, SeedDatagram(9).U32(5).U32(40).U8(0x05));
    SeedAppend(session, SeedDatagram(11).U32(40).U32(2).U8(0).Str("10.0.0.1:1").U8(3).Str("[::1]:9"));
    SeedAppend(session, SeedDatagram(12).U32(40).U32(1).U8(3).Str("10.0.0.5:5"));
    SeedAppend(session, SeedDatagram(13).U32(40));
    SeedAppend(session, SeedDatagram(14).U32(40).U32(1).U8(3).Str("10.0.0.2:2").U8(3).Str("10.0.0.5:5"));
    seeds.push_back(session);
    std::vector<uint8_t> failing;
    SeedAppend(failing, SeedDatagram(5).U32(9));
    SeedAppend(failing, SeedDatagram(9).U32(9).U32(1).U8(0x15));
    SeedAppend(failing, SeedDatagram(14).U32(1).U32(2));
    seeds.push_back(failing);
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
