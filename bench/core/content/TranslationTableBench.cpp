// Looking translated texts up in a translation table of 20,000 keys, against
// std::unordered_map<std::string, void*> lookups of the same lower-case keys (both sides hash the
// key text on every lookup). One paired-ratio line (peer time / our time; above 1 = ours faster).
#include "common/PairedRatio.h"
#include "kestro/src/core/content/TranslationTable.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/memory/fSmallBlock.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// A one-time setup builds an XML document, parses it into the translation table and stores the
// same keys, in lower case, in the peer map. Two passes then look up every key and count the hits,
// which are checked against this number before the pair is timed.
constexpr int kKeys = 20000;
// Static storage for the heap, which is built with placement new and never destroyed here, so it
// outlives every object allocated from it.
alignas(fHeap) unsigned char g_heapStorage[sizeof(fHeap)];

struct Workload
{
    Resource::TranslationTable* table = nullptr;
    std::vector<std::string> keys;
    std::unordered_map<std::string, void*> peer;
    uint32_t extensionHash = 0;

    // The order matters: the heap becomes the default and small blocks are set up before the first
    // engine string or XML node is made.
    Workload()
    {
        fMemorySystem& system = fMemorySystem::Startup();
        auto* heap = new (g_heapStorage)
            fHeap(256u << 20, nullptr, fRegionAllocator::kFlagVirtual | fRegionAllocator::kFlagSmallBlockPages);
        system.SetDefaultHeap(heap);
        SmallBlockInitDefault();

        fXML doc;
        fXMLNode* root = doc.GetRoot();
        root->SetName(fStringA("localisation"));
        fXMLNode* translation = nullptr;
        root->AddChild(fStringA("translation"), &translation);
        for (int i = 0; i < kKeys; ++i)
        {
            char key[32];
            // Gives names such as "UI_Text_00042", 13 characters plus the terminator, which fits
            // the 32-byte buffer.
            snprintf(key, sizeof(key), "UI_Text_%05d", i);
            fXMLNode* entry = nullptr;
            translation->AddChild(fStringA("entry"), &entry);
            entry->SetAttribute(fStringA("key"), fStringA(key));
            entry->SetAttribute(fStringA("translation"), fStringA("Some translated text"));
            // The document keeps the mixed-case key while lookups use "ui_text_00042", so hits
            // depend on the table matching keys regardless of that case difference.
            std::string lower = key;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
            keys.push_back(lower);
            peer[lower] = &keys.back();
        }
        table = new Resource::TranslationTable(nullptr);
        table->Parse(doc);
        extensionHash = ResourceHash("txt");
    }
};

// Never destroyed: the summary reads it while statics go at exit.
Workload& Get()
{
    // Built on the first call, not at program start, so the heap is only set up when something
    // asks for the workload.
    static Workload* w = new Workload();
    return *w;
}

// Returns the number of hits, so a full pass gives 20,000.
uint64_t EnginePass(Workload& w)
{
    uint64_t found = 0;
    for (const std::string& k : w.keys)
        found += w.table->FindLowered(k.c_str(), w.extensionHash) != nullptr;
    return found;
}

uint64_t PeerPass(Workload& w)
{
    uint64_t found = 0;
    for (const std::string& k : w.keys)
        found += w.peer.find(k) != w.peer.end();
    return found;
}

KESTRO_BENCH_GROUP(Translations)
{
    Workload& w = Get();
    Bench::Check(EnginePass(w) == kKeys && PeerPass(w) == kKeys, "translation lookups miss");
    uint64_t found = 0;
    Bench::Pair(
        "translation lookup over 20,000 keys vs std::unordered_map<std::string>", 1.0,
        [&] { return Bench::Time([&] { found += EnginePass(w); }); },
        [&] { return Bench::Time([&] { found += PeerPass(w); }); });
    benchmark::DoNotOptimize(found);
}
}  // namespace
