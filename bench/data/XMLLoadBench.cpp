// Loading a 20 MB configuration-like document into the engine's document model (Expat parses,
// our tree builds) against pugixml building its DOM from the same bytes. The "ratio" counter is
// peer time / engine time (above 1 = faster).
#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"
#include "data/xml/fXMLReader.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace
{
template <typename F>
double BestSeconds(F&& f, int reps)
{
    double best = 1e30;
    for (int r = 0; r < reps; ++r)
    {
        auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Presets of settings groups: element texts holding values, attributes on the groups, repeated
// names, written by the engine's own writer.
const std::string& ConfigText()
{
    static std::string text;
    if (!text.empty())
        return text;
    static const char* kNames[] = {"Volume", "Quality", "Distance", "Enabled", "Sensitivity", "Resolution"};
    fXML doc;
    fXMLNode* root = doc.GetRoot();
    root->SetName(fStringA("Configuration"));
    fStringA out;
    out.AppendCString(fXML::kHeader);
    for (int preset = 0; out.Length() < 20u << 20; ++preset)
    {
        fXMLNode* group = nullptr;
        root->AddChild(fStringA("Preset"), &group);
        group->SetAttribute(fStringA("name"), String::Format("Preset %d", preset));
        group->SetAttribute(fStringA("group"), fStringA("Graphics"));
        for (int object = 0; object < 8; ++object)
        {
            fXMLNode* node = nullptr;
            group->AddChild(fStringA("Object"), &node);
            node->SetAttribute(fStringA("type"), fStringA(kNames[object % 6]));
            for (int value = 0; value < 6; ++value)
            {
                fXMLNode* setting = nullptr;
                node->AddChild(fStringA(kNames[value]), &setting);
                if (value % 3 == 0)
                    setting->GetText().SetFloat(float(preset * 7 + value) * 0.125f);
                else if (value % 3 == 1)
                    setting->GetText().SetBool((preset + value) % 2 == 0);
                else
                    setting->GetText().SetValue(String::Format("Setting text for object %d of preset %d", object, preset));
            }
        }
        if (preset % 64 == 63)
        {
            fStringA chunk;
            for (fXMLNode* child : root->GetChildren())
                child->ToString(chunk, 1);
            out.Append(chunk);
            root->GetChildren().Clear();
        }
    }
    out.AppendCString("</Configuration>\r\n");
    text.assign("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Configuration>\r\n");
    text.append(out.CStr() + std::strlen(fXML::kHeader));
    return text;
}

void BM_XMLLoad_vs_pugixml(benchmark::State& state)
{
    const std::string& text = ConfigText();
    double ours = 0, peer = 0;
    size_t nodes = 0;
    for (auto _ : state)
    {
        // Alternating order, best of three each, so neither side always runs on a warm heap.
        for (int round = 0; round < 2; ++round)
        {
            auto engine = [&] {
                fXML doc(true);
                fXMLReader* reader = doc.GetReader();
                reader->Begin();
                bool ok = reader->Parse(text.data(), text.size(), nullptr, true);
                reader->End();
                nodes = ok ? doc.GetRoot()->GetChildren().Count() : 0;
            };
            auto pugi = [&] {
                pugi::xml_document doc;
                pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size());
                benchmark::DoNotOptimize(result.status);
            };
            if (round == 0)
            {
                ours += BestSeconds(engine, 3);
                peer += BestSeconds(pugi, 3);
            }
            else
            {
                peer += BestSeconds(pugi, 3);
                ours += BestSeconds(engine, 3);
            }
        }
    }
    state.counters["MB"] = double(text.size()) / (1 << 20);
    state.counters["presets"] = double(nodes);
    state.counters["engine_ms"] = ours * 1000 / (2 * state.iterations());
    state.counters["pugixml_ms"] = peer * 1000 / (2 * state.iterations());
    state.counters["ratio"] = peer / ours;
}
BENCHMARK(BM_XMLLoad_vs_pugixml)->Iterations(2)->Unit(benchmark::kMillisecond);
} // namespace
