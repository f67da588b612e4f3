// Parses arbitrary bytes into an XML document, then writes, copies and compares what was built.
#include "FuzzEngineMemory.h"
#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"
#include "data/xml/fXMLReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fXML doc(true);
    fXMLReader* reader = doc.GetReader();
    fStringA error;
    if (!reader->Begin())
        return 0;
    // Fed in two pieces, as a caller holding the text in parts would.
    size_t half = size / 2;
    if (reader->Parse(reinterpret_cast<const char*>(data), half, &error, false))
        reader->Parse(reinterpret_cast<const char*>(data) + half, size - half, &error, true);
    reader->End();
    fXMLNode* root = doc.GetRoot();
    if (!root)
        return 0;
    fStringA text;
    root->ToString(text, 0);
    fXML other;
    fXMLNode* copy = fXMLNode::CreateCopy(*root, other.GetStore());
    if (copy)
    {
        other.SetRoot(copy);
        copy->SetParent(nullptr);
        if (!copy->Equals(*root))
            __builtin_trap();
        if (root->GetChildren().Count())
            copy->Assign(*copy->GetChildren()[0]);
    }
    fXMLElement e(root);
    e.FindChild("a").GetAttributeUInt("b");
    e.GetAttributeFloat("x", 1.0f);
    bool ok;
    root->GetText().GetInt(&ok);
    root->GetText().GetUInt(&ok);
    root->GetText().GetUInt();
    return 0;
}
