// Reads arbitrary bytes as a crowd locomotion settings block (pointer slots as block offsets). A
// block loads whole or as missing: what loaded is read back through every record, name, element and
// template, and a missing one leaves every record empty. Built with KESTRO_FUZZ_SEED_WRITER it
// writes our writer's default resource and small variants as seeds.
#include "FuzzEngineMemory.h"
#include "FuzzSeeds.h"
#include "Src/Game/Crowd/CrowdLocomotionSettings.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Game::Crowd;

#ifndef KESTRO_FUZZ_SEED_WRITER
namespace
{
volatile uint64_t g_sink = 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    SymbolTable::CreateGlobal();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input: reading past it is what the address checker catches.
    std::vector<uint8_t> block(data, data + size);
    CrowdLocomotionSettings s;
    const bool loaded = s.ReadBlock(block.data(), block.size(), 0);
    for (uint8_t g = 0; g < 2; ++g)
        for (uint8_t a = 0; a < 3; ++a)
        {
            const CrowdLocomotionSettingsRecord& r = s.Record(g, a);
            if (!loaded && (!r.names[6].IsNull() || !r.namedElements.empty()))
                std::abort();
            for (const SymbolHandle& n : r.names)
                if (const char* t = n.GetText())
                    g_sink = g_sink + std::strlen(t);
            for (const auto& e : r.namedElements)
                g_sink = g_sink + e.element[0] + (e.name.GetText() ? std::strlen(e.name.GetText()) : 0);
            for (const auto& e : r.elements)
                g_sink = g_sink + e.elementA[47];
            if (r.source)
                g_sink = g_sink + r.source[791];
            uint8_t count = 0;
            for (uint32_t kind = 0; kind < 8; ++kind)
                g_sink = g_sink + s.GetLocomotionName(g, a, kind, count)->Id();
        }
    GuestGroupMember members[6];
    for (const GuestGroupTemplate& t : s.Templates())
        if (t.slots.size() <= 6)
            GuestGroupTemplates::ApplyMemberTemplate(s, t.groupType, uint16_t(t.slots.size()), members);
    return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(CrowdLocomotionWriter::Write(CrowdLocomotionWriter::DefaultResource()).bytes);
    CrowdLocomotionResourceDesc small;
    CrowdLocomotionEntryDesc e;
    e.age = 1;
    e.gender = 1;
    e.names[6] = "Walk";
    e.namedElements = {"Stand"};
    e.elementCount = 1;
    small.entries = {e, e};
    GuestGroupTemplateDesc t;
    t.groupType = 2;
    t.slots.resize(3);
    small.templates = {t};
    seeds.push_back(CrowdLocomotionWriter::Write(small).bytes);
    seeds.push_back(CrowdLocomotionWriter::Write(CrowdLocomotionResourceDesc()).bytes);
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
