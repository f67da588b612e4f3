// The display configurable's file form: one child element per value.
#include "application/DisplaySettings.h"

#include "application/XMLLoadSave.h"
#include "data/xml/fXMLValue.h"

#include <cstdio>

namespace
{
// Display settings travel between the settings object and an XML element, with one named child for
// each value, and Load and Save must use the same names. ReadInt overwrites its target only when
// the child exists and parses as an integer, so a partial file keeps the values already in the
// settings. Writing goes through WriteInt to WriteText, which reports a child that could not be
// added.
template <class T>
void ReadInt(fXMLNode* element, const char* name, T& value)
{
    if (fXMLValue* v = XMLLoadSave::FindChildValue(name, element, &value))
    {
        bool ok = false;
        const int32_t read = v->GetInt(&ok);
        if (ok)
            value = T(read);
    }
}

bool WriteText(fXMLNode* element, const char* name, const char* text)
{
    fXMLValue* v = XMLLoadSave::AddChildValue(name, element, text);
    if (!v)
        return false;
    v->SetValue(fStringA(text));
    return true;
}

bool WriteInt(fXMLNode* element, const char* name, int64_t value)
{
    // The longest 64-bit value takes 20 characters with its sign, plus the terminator, so 24 bytes
    // hold any value.
    char text[24];
    snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    return WriteText(element, name, text);
}
}  // namespace

bool DisplayConfigurable::Load(fXMLNode* element)
{
    if (!element)
        return false;
    DisplaySettings& s = *m_settings;
    ReadInt(element, "Width", s.width);
    ReadInt(element, "Height", s.height);
    ReadInt(element, "WindowMode", s.windowMode);
    // The flags are read through integers that start from the current values, so a missing child
    // leaves its flag as it was. Any nonzero number counts as set: 2 is stored as 1.
    int32_t flag0 = s.flags[0], flag1 = s.flags[1];
    ReadInt(element, "Flag0", flag0);
    ReadInt(element, "Flag1", flag1);
    s.flags[0] = flag0 != 0;
    s.flags[1] = flag1 != 0;
    ReadInt(element, "Adapter", s.adapter);
    ReadInt(element, "Output", s.output);
    ReadInt(element, "RefreshNumerator", s.refreshNumerator);
    ReadInt(element, "RefreshDenominator", s.refreshDenominator);
    if (fXMLValue* v = XMLLoadSave::FindChildValue("Gamma", element, &s.gamma))
        s.gamma = fXMLValue::ParseFloat(v->GetValue().CStr());
    return true;
}

bool DisplayConfigurable::Save(fXMLNode* element)
{
    const DisplaySettings& s = *m_settings;
    fXMLValue* gamma = nullptr;
    // The chain stops at the first failure, and children added before it stay in the element.
    // Gamma comes last, because its child must exist before SetFloat can be called on it.
    return WriteInt(element, "Width", s.width) && WriteInt(element, "Height", s.height) &&
           WriteInt(element, "WindowMode", s.windowMode) && WriteInt(element, "Flag0", s.flags[0]) &&
           WriteInt(element, "Flag1", s.flags[1]) && WriteInt(element, "Adapter", s.adapter) &&
           WriteInt(element, "Output", s.output) && WriteInt(element, "RefreshNumerator", s.refreshNumerator) &&
           WriteInt(element, "RefreshDenominator", s.refreshDenominator) && (gamma = XMLLoadSave::AddChildValue("Gamma", element, &s.gamma)) && gamma->SetFloat(s.gamma);
}
