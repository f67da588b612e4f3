// Helpers for settings readers and writers: one child element per setting, its text the value.
#pragma once

class fXMLNode;
class fXMLValue;

namespace XMLLoadSave
{
// The text of the first child of `element` named exactly `name`; null when an argument is null
// or there is no such child. `target` is only tested for null: the caller reads the value.
fXMLValue* FindChildValue(const char* name, fXMLNode* element, const void* target);
// Appends a child named `name` and returns its text for the caller to set; null when an
// argument is null or the child cannot be added.
fXMLValue* AddChildValue(const char* name, fXMLNode* element, const void* target);
// A child whose text is the value in decimal.
bool AddChildUInt(const char* name, fXMLNode* element, const unsigned int* value);
}
