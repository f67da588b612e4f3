// Loading a 20 MB configuration-like document into the engine's document model (Expat parses,
// our tree builds) against pugixml building its DOM from the same bytes. One paired-ratio line
// (peer time / our time; above 1 = ours faster).
#include "common/PairedRatio.h"
#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"
#include "data/xml/fXMLReader.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>

#include <algorithm>
#include <iterator>
#include <cstring>
#include <string>

namespace
{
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

KESTRO_BENCH_GROUP(XmlLoad)
{
    const std::string& text = ConfigText();
    size_t oursPresets = 0, peerPresets = 0;
    // Both documents are built and torn down inside the timing.
    const bool ran = Bench::Pair(
        "XML load (20 MB) into fXML vs pugixml", 1.0,
        [&] {
            return Bench::Time([&] {
                fXML doc(true);
                fXMLReader* reader = doc.GetReader();
                reader->Begin();
                const bool ok = reader->Parse(text.data(), text.size(), nullptr, true);
                reader->End();
                oursPresets = ok ? doc.GetRoot()->GetChildren().Count() : 0;
            });
        },
        [&] {
            return Bench::Time([&] {
                pugi::xml_document doc;
                const pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size());
                peerPresets = result ? size_t(std::distance(doc.document_element().begin(), doc.document_element().end())) : 0;
            });
        });
    if (ran)
        Bench::Check(oursPresets != 0 && oursPresets == peerPresets, "the two documents hold different presets");

    // The floor under our side: Expat's own tokenising of the same bytes with handlers that only
    // count elements, no tree. Our reader is built on it, so this bounds what any tree building
    // on top can reach against pugixml's in-place parse.
    size_t expatElements = 0;
    const auto expatOnly = [&] {
        return Bench::Time([&] {
            XML_Parser parser = XML_ParserCreate(nullptr);
            size_t elements = 0;
            XML_SetUserData(parser, &elements);
            XML_SetElementHandler(
                parser, [](void* user, const char*, const char**) { ++*static_cast<size_t*>(user); },
                [](void*, const char*) {});
            XML_SetCharacterDataHandler(parser, [](void*, const char*, int) {});
            const bool ok = XML_Parse(parser, text.data(), int(text.size()), 1) == XML_STATUS_OK;
            XML_ParserFree(parser);
            expatElements = ok ? elements : 0;
        });
    };
    if (Bench::Pair("XML: Expat alone, no tree (20 MB) vs pugixml (reported: the floor)", 0.0, expatOnly,
                    [&] {
                        return Bench::Time([&] {
                            pugi::xml_document doc;
                            peerPresets = doc.load_buffer(text.data(), text.size()) ? 1 : 0;
                        });
                    }))
        Bench::Check(expatElements > oursPresets, "Expat's parse failed");
    Bench::Pair(
        "XML load (20 MB) into fXML vs Expat alone (reported: our tree's cost)", 0.0,
        [&] {
            return Bench::Time([&] {
                fXML doc(true);
                fXMLReader* reader = doc.GetReader();
                reader->Begin();
                reader->Parse(text.data(), text.size(), nullptr, true);
                reader->End();
            });
        },
        expatOnly);
}
} // namespace
