// Reading and writing the child values of a settings element: one child per key, its text the
// value. Readers leave the value alone when the child is absent; writers append a new child.
#pragma once

#include <cstdint>

class fXMLNode;

namespace SettingsElement
{
// The first child named exactly `name`; null when there is none or `element` is null.
fXMLNode* FindChild(fXMLNode* element, const char* name);
// The text of that child, or null.
const char* FindText(fXMLNode* element, const char* name);

// Base-detecting unsigned text ("0x" hexadecimal, leading 0 octal, else decimal); false when the
// whole text is not such a number (the value read is then 0).
bool ParseUInt(const char* text, uint32_t& value);
// The whole text as a decimal number; false when it is not one.
bool ParseFloat(const char* text, float& value);
// "true" and "1" are true; any other text is false.
bool ParseBool(const char* text);

// Appends a child with the given text; null when it cannot be added.
fXMLNode* AppendText(fXMLNode* element, const char* name, const char* text);
fXMLNode* AppendUInt(fXMLNode* element, const char* name, uint32_t value);
fXMLNode* AppendInt(fXMLNode* element, const char* name, int32_t value);
// "%f" text, a zero of either sign written as 0.
fXMLNode* AppendFloat(fXMLNode* element, const char* name, float value);
fXMLNode* AppendBool(fXMLNode* element, const char* name, bool value);
}  // namespace SettingsElement
