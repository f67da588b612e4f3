// Settings element helpers over the XML document model.
#include "application/XMLLoadSave.h"

#include "data/xml/fXMLNode.h"

namespace XMLLoadSave
{
// Finds or appends the child element that holds one setting and hands back its text. A caller
// passes the address of its variable as the target, so a null variable stops the work before an
// element is touched; AddChildUInt relies on that test before it reads the value.
fXMLValue* FindChildValue(const char* name, fXMLNode* element, const void* target)
{
    if (!name || !element || !target)
        return nullptr;
    for (fXMLNode* child : element->GetChildren())
        if (fXMLNode::NameMatches(child->GetName(), name))
            return &child->GetText();
    return nullptr;
}

fXMLValue* AddChildValue(const char* name, fXMLNode* element, const void* target)
{
    if (!name || !element || !target)
        return nullptr;
    fXMLNode* child = nullptr;
    if (!element->AddChild(fStringA(name), &child) || !child)
        return nullptr;
    return &child->GetText();
}

bool AddChildUInt(const char* name, fXMLNode* element, const unsigned int* value)
{
    fXMLValue* text = AddChildValue(name, element, value);
    if (!text)
        return false;
    text->SetValue(fStringA::FromUInt(*value));
    return true;
}
} // namespace XMLLoadSave
