// Child-value reading and writing of the render settings objects.
#include "render/views/settings/SettingsElement.h"

#include "data/xml/fXMLNode.h"
#include "data/xml/fXMLValue.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace SettingsElement
{
// Turns typed values into child elements and back. The readers find a key's text through
// FindChild, and the number parsers report failure but still write 0, so a caller that wants to
// keep its old value must parse into a local. The writers format their value and end in
// AppendText, which adds a child without looking for one of the same name; as FindChild returns
// the first match, a key should be written once per element.
fXMLNode* FindChild(fXMLNode* element, const char* name)
{
    if (!element || !name)
        return nullptr;
    for (fXMLNode* child : element->GetChildren())
        if (std::strcmp(child->GetName().CStr() ? child->GetName().CStr() : "", name) == 0)
            return child;
    return nullptr;
}

const char* FindText(fXMLNode* element, const char* name)
{
    fXMLNode* child = FindChild(element, name);
    if (!child)
        return nullptr;
    const char* text = child->GetText().GetValue().CStr();
    // An empty string instead of null lets callers tell a key without a value from an absent one.
    return text ? text : "";
}

bool ParseUInt(const char* text, uint32_t& value)
{
    bool ok = false;
    value = fXMLValue::ParseUInt(text, &ok);
    if (!ok)
        value = 0;
    return ok;
}

bool ParseFloat(const char* text, float& value)
{
    value = 0.0f;
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(text, &end);
    // No number at the start, or anything left after it, is a failure: "2.2x" returns false and
    // leaves 0.
    if (end == text || *end != 0)
        return false;
    value = float(d);
    return true;
}

bool ParseBool(const char* text) { return text && (std::strcmp(text, "true") == 0 || std::strcmp(text, "1") == 0); }

fXMLNode* AppendText(fXMLNode* element, const char* name, const char* text)
{
    fXMLNode* child = nullptr;
    if (!element || !element->AddChild(fStringA(name), &child) || !child)
        return nullptr;
    child->GetText().SetValue(fStringA(text));
    return child;
}

fXMLNode* AppendUInt(fXMLNode* element, const char* name, uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u", value);
    return AppendText(element, name, text);
}

fXMLNode* AppendInt(fXMLNode* element, const char* name, int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    return AppendText(element, name, text);
}

fXMLNode* AppendFloat(fXMLNode* element, const char* name, float value)
{
    // The longest finite float takes 47 characters in this form, sign included, so it fits. Only
    // six decimals survive: 0.0000001 is written as 0.000000 and loads as 0.
    char text[64];
    std::snprintf(text, sizeof(text), "%f", value == 0.0f ? 0.0 : double(value));
    return AppendText(element, name, text);
}

fXMLNode* AppendBool(fXMLNode* element, const char* name, bool value)
{
    return AppendText(element, name, value ? "true" : "false");
}
}  // namespace SettingsElement
