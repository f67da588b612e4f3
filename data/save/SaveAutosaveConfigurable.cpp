// Reading and writing the autosave settings elements.
#include "data/save/SaveAutosaveConfigurable.h"

#include "application/XMLLoadSave.h"
#include "data/xml/fXMLNode.h"
#include "data/xml/fXMLValue.h"

#include <cerrno>
#include <cstdlib>

namespace
{
// A decimal number that takes the whole text.
bool ParseInterval(const fStringA& text, float& out)
{
    // strtof converts nothing in an empty text and leaves `end` at its start, which is also its
    // end, so the test below would accept it as 0.
    if (text.Length() == 0)
        return false;
    char* end = nullptr;
    // strtof sets errno on a range error but does not clear it otherwise, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const float value = std::strtof(text.CStr(), &end);
    // For "600s" the conversion stops at offset 3 while the length is 4, so the text is refused.
    if (end != text.CStr() + text.Length() || errno == ERANGE)
        return false;
    out = value;
    return true;
}
} // namespace

bool SaveAutosaveConfigurable::Load(fXMLNode* element)
{
    if (!element)
        return false;
    for (fXMLNode* child : element->GetChildren())
    {
        if (!(child->GetName() == fStringA("SaveType")))
            continue;
        fXMLValue* name = XMLLoadSave::FindChildValue("Name", child, this);
        fXMLValue* interval = XMLLoadSave::FindChildValue("Interval", child, this);
        fXMLValue* count = XMLLoadSave::FindChildValue("Count", child, this);
        if (!name || !interval || !count || name->GetValue().Length() == 0)
            continue;
        Settings settings;
        bool countOk = false;
        settings.count = int32_t(count->GetUInt(&countOk));
        if (!countOk || !ParseInterval(interval->GetValue(), settings.interval))
            continue;
        // Entries are added or replaced, and the map is not cleared first: types missing from the
        // element keep their settings, and of two elements with one name the later wins.
        m_entries[name->GetValue()] = settings;
    }
    return true;
}

bool SaveAutosaveConfigurable::Save(fXMLNode* element)
{
    if (!element)
        return false;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    {
        fXMLNode* type = nullptr;
        // A failure part-way returns at once and leaves the elements already added in place.
        if (!element->AddChild(fStringA("SaveType"), &type) || !type)
            return false;
        fXMLValue* name = XMLLoadSave::AddChildValue("Name", type, this);
        fXMLValue* interval = XMLLoadSave::AddChildValue("Interval", type, this);
        fXMLValue* count = XMLLoadSave::AddChildValue("Count", type, this);
        if (!name || !interval || !count)
            return false;
        name->SetValue(it->key);
        interval->SetFloat(it->value.interval);
        count->SetValue(String::Format("%d", it->value.count));
    }
    return true;
}
