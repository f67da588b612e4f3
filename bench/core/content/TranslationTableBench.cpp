// Looking translated texts up in a translation table of 20,000 keys, against
// std::unordered_map<std::string, void*> lookups of the same lower-case keys. Prints the ratio
// (peer time / engine time: above 1 means the engine is faster).
#include "kestro/src/core/content/TranslationTable.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/memory/fSmallBlock.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
constexpr int kKeys = 20000;
alignas(fHeap) unsigned char g_heapStorage[sizeof(fHeap)];

struct Workload
{
    Resource::TranslationTable* table = nullptr;
    std::vector<std::string> keys;
    std::unordered_map<std::string, void*> peer;
    uint32_t extensionHash = 0;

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
            snprintf(key, sizeof(key), "UI_Text_%05d", i);
            fXMLNode* entry = nullptr;
            translation->AddChild(fStringA("entry"), &entry);
            entry->SetAttribute(fStringA("key"), fStringA(key));
            entry->SetAttribute(fStringA("translation"), fStringA("Some translated text"));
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
    static Workload* w = new Workload();
    return *w;
}

uint64_t EnginePass(Workload& w)
{
    uint64_t found = 0;
    for (const std::string& k : w.keys)
        found += w.table->Find(k.c_str(), w.extensionHash, 0) != nullptr;
    return found;
}

uint64_t PeerPass(Workload& w)
{
    uint64_t found = 0;
    for (const std::string& k : w.keys)
        found += w.peer.find(k) != w.peer.end();
    return found;
}

void BM_TranslationTableFind(benchmark::State& state)
{
    Workload& w = Get();
    for (auto _ : state)
        benchmark::DoNotOptimize(EnginePass(w));
}

void BM_StdUnorderedMapFind(benchmark::State& state)
{
    Workload& w = Get();
    for (auto _ : state)
        benchmark::DoNotOptimize(PeerPass(w));
}

BENCHMARK(BM_TranslationTableFind)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdUnorderedMapFind)->Unit(benchmark::kMicrosecond);

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Summary
{
    ~Summary()
    {
        Workload& w = Get();
        double engine = 1e9, peer = 1e9;
        uint64_t engineFound = 0, peerFound = 0;
        for (int i = 0; i < 7; ++i)
        {
            auto t0 = std::chrono::steady_clock::now();
            engineFound = EnginePass(w);
            engine = std::min(engine, Seconds(t0));
            t0 = std::chrono::steady_clock::now();
            peerFound = PeerPass(w);
            peer = std::min(peer, Seconds(t0));
        }
        fprintf(stdout, "translation lookups over %d keys: %.2f ns/lookup; std::unordered_map: %.2f ns/lookup; "
                        "ratio %.2fx%s\n",
                kKeys, engine * 1e9 / kKeys, peer * 1e9 / kKeys, peer / engine,
                engineFound == peerFound ? "" : " (RESULTS DIFFER)");
    }
} g_summary;
}  // namespace
