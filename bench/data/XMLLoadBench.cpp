// Loading a 20 MB configuration-like document into the engine's document model (Expat parses,
// our tree builds) against the same tree built the plain way over the same Expat callbacks
// (std::string names, values and texts, a heap node per element with vectors of children and
// attribute pairs), with pugixml's in-place DOM and Expat alone reported beside it. One
// paired-ratio line per pair (peer time / our time; above 1 = ours faster).
#include "common/PairedRatio.h"
#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"
#include "data/xml/fXMLReader.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// The plain tree: what our reader keeps per element (name, start and end line, attributes in order,
// text with white space collapsed across the children, parent) in standard containers.
struct PlainXmlNode
{
    std::string name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::unique_ptr<PlainXmlNode>> children;
    PlainXmlNode* parent = nullptr;
    int32_t startLine = 0;
    uint32_t endLine = 0;
};

// Builds the plain tree over Expat's callbacks: each open element collapses its own character data
// as it arrives (no leading or trailing white space, one space for each run inside; CDATA kept as
// it stands), lines from Expat's own count.
class PlainXmlBuilder
{
public:
    std::unique_ptr<PlainXmlNode> Parse(const char* text, size_t length)
    {
        XML_Parser parser = XML_ParserCreate(nullptr);
        m_parser = parser;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &OnStart, &OnEnd);
        XML_SetCharacterDataHandler(parser, &OnCharacters);
        XML_SetCdataSectionHandler(
            parser, [](void* user) { static_cast<PlainXmlBuilder*>(user)->m_inCdata = true; },
            [](void* user) { static_cast<PlainXmlBuilder*>(user)->m_inCdata = false; });
        XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
        const bool ok = XML_Parse(parser, text, int(length), 1) == XML_STATUS_OK;
        XML_ParserFree(parser);
        m_open.clear();
        return ok ? std::move(m_root) : nullptr;
    }

private:
    enum TextState : uint8_t { NoText, InText, SpacePending };
    struct Open
    {
        PlainXmlNode* node;
        TextState state;
    };

    static void OnStart(void* user, const char* name, const char** attributes)
    {
        auto& b = *static_cast<PlainXmlBuilder*>(user);
        auto node = std::make_unique<PlainXmlNode>();
        node->name = name;
        node->startLine = int32_t(XML_GetCurrentLineNumber(b.m_parser));
        for (const char** a = attributes; *a; a += 2)
            node->attributes.emplace_back(a[0], a[1]);
        PlainXmlNode* at = node.get();
        if (b.m_open.empty())
            b.m_root = std::move(node);
        else
        {
            at->parent = b.m_open.back().node;
            at->parent->children.push_back(std::move(node));
        }
        b.m_open.push_back({at, NoText});
    }

    static void OnEnd(void* user, const char*)
    {
        auto& b = *static_cast<PlainXmlBuilder*>(user);
        b.m_open.back().node->endLine = uint32_t(XML_GetCurrentLineNumber(b.m_parser));
        b.m_open.pop_back();
    }

    static void OnCharacters(void* user, const char* text, int length)
    {
        auto& b = *static_cast<PlainXmlBuilder*>(user);
        if (b.m_open.empty())
            return;
        Open& top = b.m_open.back();
        std::string& out = top.node->text;
        if (b.m_inCdata)
        {
            out.append(text, size_t(length));
            return;
        }
        for (int i = 0; i < length; ++i)
        {
            const char c = text[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            {
                if (top.state == InText)
                    top.state = SpacePending;
                continue;
            }
            if (top.state == SpacePending)
                out.push_back(' ');
            top.state = InText;
            out.push_back(c);
        }
    }

    XML_Parser m_parser = nullptr;
    std::unique_ptr<PlainXmlNode> m_root;
    std::vector<Open> m_open;
    bool m_inCdata = false;
};

// One digest of a tree's names, texts, attributes, lines and shape, for the cross-check.
uint64_t XmlDigestMix(uint64_t h, const char* s, size_t n)
{
    h = (h ^ n) * 1099511628211ull;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ static_cast<unsigned char>(s[i])) * 1099511628211ull;
    return h;
}

uint64_t XmlDigest(const fXMLNode& node, uint64_t h)
{
    h = XmlDigestMix(h, node.GetName().CStr(), node.GetName().Length());
    h = XmlDigestMix(h, node.GetText().GetValue().CStr(), node.GetText().GetValue().Length());
    h = (h ^ uint64_t(uint32_t(node.GetStartLine())) ^ uint64_t(node.GetEndLine()) << 32) * 1099511628211ull;
    for (const fXMLAttribute* a : node.GetAttributes())
    {
        h = XmlDigestMix(h, a->GetName().CStr(), a->GetName().Length());
        h = XmlDigestMix(h, a->GetValue().CStr(), a->GetValue().Length());
    }
    h = (h ^ node.GetChildren().Count()) * 1099511628211ull;
    for (const fXMLNode* child : node.GetChildren())
        h = XmlDigest(*child, h);
    return h;
}

uint64_t XmlDigest(const PlainXmlNode& node, uint64_t h)
{
    h = XmlDigestMix(h, node.name.data(), node.name.size());
    h = XmlDigestMix(h, node.text.data(), node.text.size());
    h = (h ^ uint64_t(uint32_t(node.startLine)) ^ uint64_t(node.endLine) << 32) * 1099511628211ull;
    for (const auto& [name, value] : node.attributes)
    {
        h = XmlDigestMix(h, name.data(), name.size());
        h = XmlDigestMix(h, value.data(), value.size());
    }
    h = (h ^ node.children.size()) * 1099511628211ull;
    for (const auto& child : node.children)
        h = XmlDigest(*child, h);
    return h;
}

KESTRO_BENCH_GROUP(XmlLoad)
{
    const std::string& text = ConfigText();
    size_t oursPresets = 0, peerPresets = 0;
    const std::string plainPair = "XML load (20 MB) into fXML vs the same tree in std::string and std::vector over Expat";
    if (Bench::Wanted(plainPair))
    {
        fXML doc(true);
        fXMLReader* reader = doc.GetReader();
        reader->Begin();
        const bool ok = reader->Parse(text.data(), text.size(), nullptr, true);
        reader->End();
        const std::unique_ptr<PlainXmlNode> plain = PlainXmlBuilder().Parse(text.data(), text.size());
        Bench::Check(ok && plain && doc.GetRoot() && XmlDigest(*doc.GetRoot(), 0) == XmlDigest(*plain, 0),
                     "the plain tree holds the same names, texts, attributes and lines as ours");
    }
    // Both trees are built and torn down inside the timing.
    const auto oursLoad = [&] {
        return Bench::Time([&] {
            fXML doc(true);
            fXMLReader* reader = doc.GetReader();
            reader->Begin();
            reader->Parse(text.data(), text.size(), nullptr, true);
            reader->End();
        });
    };
    Bench::Pair(
        plainPair, 1.0, oursLoad,
        [&] {
            return Bench::Time([&] { PlainXmlBuilder().Parse(text.data(), text.size()); });
        });
    // pugixml parses in place into nodes that point into its own copy of the text, a different
    // design from ours (one parse over Expat's callbacks into interned names and texts): reported.
    const bool ran = Bench::Pair(
        "XML load (20 MB) into fXML vs pugixml (reported: its in-place parse is another design)", 0.0,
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
        "XML load (20 MB) into fXML vs Expat alone (reported: our tree's cost)", 0.0, oursLoad, expatOnly);
}
} // namespace
