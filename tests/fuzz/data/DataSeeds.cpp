// Writes the seed corpus of fuzz_save_reader or fuzz_xml_reader with the project's writers:
// tagged save blocks (with the operation script that reads them back) or XML documents.
// Usage: fuzz_*_seeds save|xml <folder>
#include "FuzzEngineMemory.h"
#include "FuzzSeeds.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Script byte values: the reads of SaveReaderFuzz.cpp.
std::vector<uint8_t> SaveSeed(const std::vector<uint8_t>& script, void (*write)(Serialisation::Writer&))
{
    fMemoryStream stream;
    Serialisation::BinaryWriter writer(&stream);
    write(writer);
    // The fuzz target takes this byte modulo 33, so a script can hold at most 32 operations. A
    // script of 33 would be read as length 0 and its bytes taken for save data.
    std::vector<uint8_t> seed{uint8_t(script.size())};
    seed.insert(seed.end(), script.begin(), script.end());
    seed.insert(seed.end(), stream.GetData(), stream.GetData() + stream.GetSize());
    return seed;
}

std::string DocumentText(void (*fill)(fXMLNode&))
{
    fXML doc;
    // The callback names the root and adds the nodes below it. The header is appended separately
    // from the constant, so callbacks leave it out.
    fill(*doc.GetRoot());
    fStringA text;
    text.AppendCString(fXML::kHeader);
    doc.GetRoot()->ToString(text, 0);
    return text.CStr();
}
} // namespace

int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    FuzzStartEngineMemory();
    const std::string kind = argv[1];
    const std::string folder = argv[2];
    // Each script has to match its write calls in order, because the target runs the operations
    // one by one over these bytes. Here 15 opens the file, 0 to 4 read the int, uint, float,
    // string and wide string, and 8 expects the end.
    std::vector<std::vector<uint8_t>> saves{
        SaveSeed({15, 0, 1, 2, 3, 4, 8}, [](Serialisation::Writer& w) {
            w.BeginFile("SAVEFILE", 2);
            w.WriteInt(-70000);
            w.WriteUInt(0x80000000u, 32);
            w.WriteFloat(1.5f);
            w.WriteString("hello", 5);
            const char16_t units[] = u"wide";
            // The length 4 leaves out the closing zero, although the array holds five units.
            w.WriteWString(units, 4);
            w.WriteEnd();
        }),
        SaveSeed({11, 5, 5, 12, 6}, [](Serialisation::Writer& w) {
            fArray<fStringA> strings;
            strings.PushBack(fStringA("first entry"));
            strings.PushBack(fStringA("ab"));
            w.WriteStringTable(strings);
            // After 11 has read the table, the two 5s meet this number and then the inline string,
            // so the string reference read sees both forms.
            w.WriteUInt(1, 32);
            w.WriteString("inline", 6);
            fArray<fStringW> wide;
            wide.PushBack(fStringW::FromCString("wide entry"));
            w.WriteWStringTable(wide);
            w.WriteUInt(0, 32);
        }),
        SaveSeed({13}, [](Serialisation::Writer& w) {
            Serialisation::EntityIDTable table;
            // The id 12 comes twice, so the table is also given a repeated id.
            for (EntityID id : {900ull, 12ull, 77ull, 12ull, 5000ull})
                table.SaveEntityID(id);
            table.Write(w);
            // Operation 13 reads the table and then eight numbers. This 3 feeds the first lookup;
            // the other seven run with the data used up.
            w.WriteUInt(3, 32);
        }),
        SaveSeed({15, 16}, [](Serialisation::Writer& w) {
            w.BeginFile("SAVEFILE", 1);
            w.WriteUInt(4, 32);  // version 1 entity ids: save indices 1 to 4
            // Operation 16 reads the table and then looks up indices. This 2 is the first one,
            // inside the range 1 to 4.
            w.WriteUInt(2, 32);
        }),
        SaveSeed({7, 14, 2, 2, 2}, [](Serialisation::Writer& w) {
            w.WriteTag("QuMrWoSa");
            fTransformQ t;
            t.orientation = fQuaternion(0.0f, 0.7071f, 0.0f, 0.7071f);
            t.position = fVector3(fLaneValue(100.0f, -2.5f, 1.0e10f));
            w.WriteTransformQ(t);
            // Negative zero compares equal to zero, so only the sign bit sets this value apart.
            w.WriteFloat(-0.0f);
            w.WriteFloat(524288.0f);
            w.WriteFloat(1.0e-30f);
        }),
    };
    if (kind == "save")
        return FuzzWriteSeeds(folder.c_str(), saves);

    std::vector<std::string> documents{
        DocumentText([](fXMLNode& root) {
            root.SetName(fStringA("Config"));
            root.SetAttribute(fStringA("version"), fStringA("0x1F"));
            root.GetText().SetValue(fStringA("a < b & \"c\"\n'd'"));
            fXMLNode* child = nullptr;
            root.AddChild(fStringA("Volume"), &child);
            child->GetText().SetFloat(0.5f);
            root.AddChild(fStringA("Empty"));
        }),
        DocumentText([](fXMLNode& root) {
            root.SetName(fStringA("PoseData"));
            for (int i = 0; i < 3; ++i)
            {
                fXMLNode* bone = nullptr;
                root.AddChild(fStringA("Bone"), &bone);
                bone->SetAttribute(fStringA("weight"), fStringA("0.25"));
                bone->SetAttribute(fStringA("priority"), String::Format("%d", i));
                fXMLNode* leaf = nullptr;
                bone->AddChild(fStringA("LeafNode"), &leaf);
                leaf->GetText().SetValue(fStringA("text with  spaces"));
            }
        }),
    };
    documents.push_back("<a><![CDATA[ raw <text> ]]> tail <b/> more </a>");
    // The entity e stands for "x" and &#xA; for a line feed, so the text holds both a declared
    // entity and a character reference.
    documents.push_back("<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;&#xA;</r>");
    std::vector<std::vector<uint8_t>> xml;
    for (const std::string& document : documents)
        xml.push_back(FuzzBytes(document));
    // An unknown kind writes nothing and returns 2, the same code as too few arguments.
    return kind == "xml" ? FuzzWriteSeeds(folder.c_str(), xml) : 2;
}
