// The "GUI" options' reading and writing.
#include "Src/Game/Application/GameInterfaceStandIns.h"

#include "application/XMLLoadSave.h"
#include "data/xml/fXMLValue.h"

// Reads and writes the interface options as named child values of one XML element. Load overwrites
// a member when its child is found, so a missing child keeps the value the object already had, and
// it reports success either way. Save adds the same five names, so what it writes can be read back
// by Load.
bool InterfaceOptions::Load(fXMLNode* element)
{
    if (fXMLValue* v = XMLLoadSave::FindChildValue("AccentColour", element, &accentColour))
        accentColour = v->GetUInt();
    if (fXMLValue* v = XMLLoadSave::FindChildValue("Scale", element, &scale))
        scale = fXMLValue::ParseFloat(v->GetValue().CStr());
    if (fXMLValue* v = XMLLoadSave::FindChildValue("ShowParkBoundary", element, &showParkBoundary))
        showParkBoundary = v->GetBool();
    if (fXMLValue* v = XMLLoadSave::FindChildValue("HidePlayerName", element, &hidePlayerName))
        hidePlayerName = v->GetBool();
    if (fXMLValue* v = XMLLoadSave::FindChildValue("Avatar", element, &avatar))
        avatar = v->GetValue();
    return true;
}

bool InterfaceOptions::Save(fXMLNode* element)
{
    // A false return leaves the children added so far in the element.
    fXMLValue* colour = XMLLoadSave::AddChildValue("AccentColour", element, &accentColour);
    if (!colour)
        return false;
    // The colour goes out as decimal text, which Load takes back with GetUInt.
    colour->SetValue(fStringA::FromUInt64(accentColour));
    fXMLValue* s = XMLLoadSave::AddChildValue("Scale", element, &scale);
    fXMLValue* boundary = XMLLoadSave::AddChildValue("ShowParkBoundary", element, &showParkBoundary);
    fXMLValue* hide = XMLLoadSave::AddChildValue("HidePlayerName", element, &hidePlayerName);
    fXMLValue* a = XMLLoadSave::AddChildValue("Avatar", element, &avatar);
    if (!s || !boundary || !hide || !a)
        return false;
    a->SetValue(avatar);
    // The first setter that fails stops the ones after it.
    return s->SetFloat(scale) && boundary->SetBool(showParkBoundary) && hide->SetBool(hidePlayerName);
}
