// Compiles controls XML into the packed "InputDevice" and "LogicalControls" records: one block,
// the root record at offset 0, its arrays after it, the texts last.
#include "tools/kestro_archive/ControlsContentWriter.h"
#include "tools/kestro_archive/RecordBlock.h"
#include "tools/kestro_archive/XmlElementTree.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>

namespace ArchiveWriter
{
namespace
{
// CompileControls hands out the address of one of these constants, which stays valid because they
// live as long as the program.
const TypeDesc kInputDeviceType{"Kestro", "InputDevice", "inputdevice", 1};
const TypeDesc kLogicalControlsType{"Kestro", "LogicalControls", "logicalcontrols", 1};

// The counts of the root records are stored in one byte each, and 255 is the largest value that
// fits.
constexpr size_t kMaxControlsItems = 255;

// Element names, attribute names and device types are matched without regard to case.
bool ControlsNameIs(const std::string& name, const char* expected) { return strcasecmp(name.c_str(), expected) == 0; }

// Returns the first match, as a pointer into the element that is valid only while the tree lives.
// Null means absent, which callers can tell from an attribute that is present but empty.
const std::string* ControlsAttribute(const XmlElement& e, const char* key)
{
    for (const auto& [name, value] : e.attributes)
        if (ControlsNameIs(name, key))
            return &value;
    return nullptr;
}

// Only "true" and "True" are true, as the engine reads them.
uint8_t ControlsBool(const XmlElement& e, const char* key)
{
    // A missing attribute or any other spelling, such as "TRUE" or "1", gives 0. The result is
    // exactly 0 or 1, so callers can shift it into flag bits.
    const std::string* v = ControlsAttribute(e, key);
    return v && (*v == "true" || *v == "True");
}

// A missing attribute is not an error and yields the fallback, while one that is present must hold
// a number.
bool ControlsNumber(const XmlElement& e, const char* key, float fallback, float& out, std::string& error)
{
    out = fallback;
    const std::string* v = ControlsAttribute(e, key);
    if (!v)
        return true;
    char* end = nullptr;
    const double d = std::strtod(v->c_str(), &end);
    // Text with no number, or with characters after it, leaves end on a nonzero character. Empty
    // text leaves it on the terminator and so needs its own test. strtod also accepts "inf" and
    // "nan", which isfinite refuses.
    if (v->empty() || *end != 0 || !std::isfinite(d))
    {
        error = e.name + " " + key + " \"" + *v + "\" is not a number";
        return false;
    }
    out = float(d);
    return true;
}

// An empty Name counts as missing, so a name accepted here has at least one character.
bool ControlsName(const XmlElement& e, std::string& out, std::string& error)
{
    const std::string* v = ControlsAttribute(e, "Name");
    if (!v || v->empty())
    {
        error = e.name + " without a Name";
        return false;
    }
    out = *v;
    return true;
}

bool ControlsCount(size_t n, const std::string& what, std::string& error)
{
    if (n <= kMaxControlsItems)
        return true;
    error = "more than 255 " + what;
    return false;
}

// A pointer slot to an array of count records of size bytes (null when empty); the array's offset.
size_t ControlsArray(RecordBlock& block, size_t slot, size_t count, size_t size)
{
    // The slot is left unwritten. Callers loop over the same count, so they never use the returned
    // 0 as an offset.
    if (count == 0)
        return 0;
    const size_t at = block.Reserve(count * size);
    block.Pointer(slot, at);
    return at;
}

// Checks the ID, type, child elements and counts before reserving anything, but the attributes of
// each control only while its record is filled. A false return can therefore leave the block
// partly written.
bool CompileDevice(const XmlElement& root, RecordBlock& block, std::string& error)
{
    static const char* const kTypes[] = {"PCPad", "XB360Pad", "Keyboard", "Mouse", "DRC", "ASBPad"};
    const std::string* id = ControlsAttribute(root, "ID");
    const std::string* type = ControlsAttribute(root, "Type");
    if (!id || id->empty())
    {
        error = "InputDevice without an ID";
        return false;
    }
    // 0xFF marks a type not found. The position in kTypes is the value written to the record,
    // Keyboard being 2, so reordering the list would change the output. The loop bound must match
    // the length of the list, and a missing Type skips the loop and ends in the same error.
    uint8_t typeIndex = 0xFF;
    for (uint8_t t = 0; t < 6 && type; ++t)
        if (ControlsNameIs(*type, kTypes[t]))
            typeIndex = t;
    if (typeIndex == 0xFF)
    {
        error = "InputDevice " + *id + ": Type \"" + (type ? *type : std::string()) +
                "\" is none of PCPad, XB360Pad, Keyboard, Mouse, DRC and ASBPad";
        return false;
    }
    std::vector<const XmlElement*> alternates, controls;
    for (const auto& child : root.children)
    {
        if (ControlsNameIs(child->name, "AlternateID"))
            alternates.push_back(child.get());
        else if (ControlsNameIs(child->name, "LogicalControl"))
            controls.push_back(child.get());
        else
        {
            error = "unknown element " + child->name + " in InputDevice " + *id;
            return false;
        }
    }
    // Must precede the casts to uint8_t below, where 256 items would be written as 0.
    if (!ControlsCount(alternates.size(), "AlternateIDs", error) || !ControlsCount(controls.size(), "controls", error))
        return false;
    // The root takes 40 bytes: ID at 0, StartBinding at 8, the pointers to the alternate IDs and
    // controls at 16 and 24, then the two counts and the type in bytes 32 to 34. It is reserved
    // before the arrays so that it comes first in the block.
    const size_t at = block.Reserve(40);
    block.Text(at, *id);
    if (const std::string* start = ControlsAttribute(root, "StartBinding"))
        block.Text(at + 8, *start);
    block.Put<uint8_t>(at + 32, uint8_t(alternates.size()));
    block.Put<uint8_t>(at + 33, uint8_t(controls.size()));
    block.Put<uint8_t>(at + 34, typeIndex);
    // The array holds one 8-byte text slot per alternate ID, filled from the element's text, not
    // from an attribute.
    const size_t names = ControlsArray(block, at + 16, alternates.size(), 8);
    for (size_t i = 0; i < alternates.size(); ++i)
        block.Text(names + 8 * i, alternates[i]->text);
    // A control record takes 32 bytes: name at 0, the element's text at 8, the invert byte at 16,
    // threshold at 20 and scale at 24. The third control starts 64 bytes into the array.
    const size_t records = ControlsArray(block, at + 24, controls.size(), 32);
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const XmlElement& c = *controls[i];
        const size_t r = records + 32 * i;
        std::string name;
        float threshold = 0.0f, scale = 1.0f;
        if (!ControlsName(c, name, error) || !ControlsNumber(c, "Threshold", 0.0f, threshold, error) ||
            !ControlsNumber(c, "Scale", 1.0f, scale, error))
            return false;
        block.Text(r, name);
        block.Text(r + 8, c.text);
        block.Put<uint8_t>(r + 16, ControlsBool(c, "Invert"));
        block.Put<float>(r + 20, threshold);
        block.Put<float>(r + 24, scale);
    }
    return true;
}

// Fills a 24-byte record already reserved by the caller at this offset: name at 0, chord pointer
// at 8 and chord count at 16.
bool CompileButton(const XmlElement& e, RecordBlock& block, size_t at, std::string& error)
{
    std::string name;
    if (!ControlsName(e, name, error))
        return false;
    block.Text(at, name);
    // All children are counted before they are checked. The count still holds, because the loop
    // fails on any child that is not a Chord.
    block.Put<uint32_t>(at + 16, uint32_t(e.children.size()));
    const size_t chords = ControlsArray(block, at + 8, e.children.size(), 16);
    for (size_t i = 0; i < e.children.size(); ++i)
    {
        const XmlElement& chord = *e.children[i];
        if (!ControlsNameIs(chord.name, "Chord"))
        {
            error = "unknown element " + chord.name + " in LogicalButton " + name;
            return false;
        }
        // Bindings are gathered first because their number must be known before their array is
        // reserved.
        std::vector<const XmlElement*> bindings;
        for (const auto& b : chord.children)
            if (ControlsNameIs(b->name, "Binding"))
                bindings.push_back(b.get());
            else
            {
                error = "unknown element " + b->name + " in a Chord of " + name;
                return false;
            }
        if (bindings.size() > 4)
        {
            error = "a Chord of " + name + " has more than four Bindings";
            return false;
        }
        // A chord takes 16 bytes: the pointer to its binding texts at 0, a 16-bit count at 8 and
        // the flags at 10.
        const size_t c = chords + 16 * i;
        block.Put<uint16_t>(c + 8, uint16_t(bindings.size()));
        // Spanning is bit 0 and Transparent bit 1, so a chord with both stores 3. The shift binds
        // tighter than the bitwise or.
        block.Put<uint8_t>(c + 10, uint8_t(ControlsBool(chord, "Spanning") | ControlsBool(chord, "Transparent") << 1));
        const size_t names = ControlsArray(block, c, bindings.size(), 8);
        for (size_t n = 0; n < bindings.size(); ++n)
            block.Text(names + 8 * n, bindings[n]->text);
    }
    return true;
}

// The record has the same 24-byte shape as a button's, but its array holds the bindings directly,
// with no chords between.
bool CompileValue(const XmlElement& e, RecordBlock& block, size_t at, std::string& error)
{
    std::string name;
    if (!ControlsName(e, name, error))
        return false;
    block.Text(at, name);
    block.Put<uint32_t>(at + 16, uint32_t(e.children.size()));
    const size_t bindings = ControlsArray(block, at + 8, e.children.size(), 24);
    for (size_t i = 0; i < e.children.size(); ++i)
    {
        const XmlElement& b = *e.children[i];
        float threshold = 0.0f, scale = 1.0f;
        if (!ControlsNameIs(b.name, "Binding"))
        {
            error = "unknown element " + b.name + " in LogicalValue " + name;
            return false;
        }
        if (!ControlsNumber(b, "Threshold", 0.0f, threshold, error) || !ControlsNumber(b, "Scale", 1.0f, scale, error))
            return false;
        // A binding takes 24 bytes: text at 0, flags at 8, threshold at 12 and scale at 16.
        const size_t r = bindings + 24 * i;
        block.Text(r, b.text);
        // Here Invert is bit 0 and Transparent bit 1 of a 32-bit word, unlike a device control,
        // where Invert has a byte of its own.
        block.Put<uint32_t>(r + 8, uint32_t(ControlsBool(b, "Invert") | ControlsBool(b, "Transparent") << 1));
        block.Put<float>(r + 12, threshold);
        block.Put<float>(r + 16, scale);
    }
    return true;
}

// An axis (kinds: up, down, control buttons and the value) or a position (kinds: X and Y axes):
// the name then one text slot per kind, each the Name of its child (none when absent).
bool CompileComposite(const XmlElement& e, RecordBlock& block, size_t at, const std::vector<const char*>& kinds,
                      std::string& error)
{
    std::string name;
    if (!ControlsName(e, name, error))
        return false;
    block.Text(at, name);
    // A later child of a kind replaces an earlier one, as the engine reads them.
    std::vector<std::string> refs(kinds.size());
    std::vector<bool> given(kinds.size(), false);
    for (const auto& child : e.children)
    {
        // The index of the matching kind decides the slot, so the order of kinds is part of the
        // record layout. Reaching the end of the list means the element is unknown.
        size_t k = 0;
        while (k < kinds.size() && !ControlsNameIs(child->name, kinds[k]))
            ++k;
        std::string ref;
        if (k == kinds.size())
        {
            error = "unknown element " + child->name + " in " + e.name + " " + name;
            return false;
        }
        if (!ControlsName(*child, ref, error))
            return false;
        refs[k] = ref;
        given[k] = true;
    }
    // Texts are added only after all children are read, so a replaced name never enters the block.
    // Slot 0 holds the record's own name, hence k + 1: for an axis, LogicalValue is kind 3 and
    // lands at offset 32.
    for (size_t k = 0; k < kinds.size(); ++k)
        if (given[k])
            block.Text(at + 8 * (k + 1), refs[k]);
    return true;
}

// Sorts the children into one list per kind, so kinds may be mixed freely in the XML while the
// order within each kind is kept. Each list then becomes one array.
bool CompileControlSet(const XmlElement& root, RecordBlock& block, std::string& error)
{
    std::vector<const XmlElement*> buttons, axes, positions, values;
    for (const auto& child : root.children)
    {
        if (ControlsNameIs(child->name, "LogicalButton"))
            buttons.push_back(child.get());
        else if (ControlsNameIs(child->name, "LogicalAxis"))
            axes.push_back(child.get());
        else if (ControlsNameIs(child->name, "LogicalPosition"))
            positions.push_back(child.get());
        else if (ControlsNameIs(child->name, "LogicalValue"))
            values.push_back(child.get());
        else if (ControlsNameIs(child->name, "Include"))
        {
            // Include is recognised only to give a clearer message than that for an unknown
            // element.
            error = "a compiled controls resource cannot include another file";
            return false;
        }
        else
        {
            error = "unknown element " + child->name + " in LogicalControls";
            return false;
        }
    }
    if (!ControlsCount(buttons.size(), "buttons", error) || !ControlsCount(axes.size(), "axes", error) ||
        !ControlsCount(positions.size(), "positions", error) || !ControlsCount(values.size(), "values", error))
        return false;
    // The root takes 40 bytes: four array pointers at 0, 8, 16 and 24 for buttons, axes, positions
    // and values, then their counts in bytes 32 to 35 in the same order.
    const size_t at = block.Reserve(40);
    block.Put<uint8_t>(at + 32, uint8_t(buttons.size()));
    block.Put<uint8_t>(at + 33, uint8_t(axes.size()));
    block.Put<uint8_t>(at + 34, uint8_t(positions.size()));
    block.Put<uint8_t>(at + 35, uint8_t(values.size()));
    // The whole array is reserved before any button is compiled, because each button reserves its
    // own chords and would otherwise split the records apart.
    const size_t b = ControlsArray(block, at, buttons.size(), 24);
    for (size_t i = 0; i < buttons.size(); ++i)
        if (!CompileButton(*buttons[i], block, b + 24 * i, error))
            return false;
    // An axis takes 40 bytes, the name and four kinds at 8 bytes each. Adding a kind to the list
    // needs a larger record here, or its slot would run into the next axis.
    const size_t a = ControlsArray(block, at + 8, axes.size(), 40);
    for (size_t i = 0; i < axes.size(); ++i)
        if (!CompileComposite(*axes[i], block, a + 40 * i,
                              {"LogicalButtonUP", "LogicalButtonDOWN", "LogicalButtonCONTROL", "LogicalValue"}, error))
            return false;
    // Name, X axis and Y axis make three slots, or 24 bytes.
    const size_t p = ControlsArray(block, at + 16, positions.size(), 24);
    for (size_t i = 0; i < positions.size(); ++i)
        if (!CompileComposite(*positions[i], block, p + 24 * i, {"LogicalAxisX", "LogicalAxisY"}, error))
            return false;
    const size_t v = ControlsArray(block, at + 24, values.size(), 24);
    for (size_t i = 0; i < values.size(); ++i)
        if (!CompileValue(*values[i], block, v + 24 * i, error))
            return false;
    return true;
}

// The root element alone decides which record is built. type is set before compiling, so it may be
// set even when the result is false, and an unknown root leaves it untouched.
bool CompileControls(const std::string& xml, RecordBlock& block, const TypeDesc*& type, std::string& error)
{
    // Owns the tree; the compile functions keep plain pointers into it, so it must live until they
    // return.
    std::unique_ptr<XmlElement> root;
    if (!ParseXmlTree(xml, root, error))
        return false;
    if (ControlsNameIs(root->name, "InputDevice"))
    {
        type = &kInputDeviceType;
        return CompileDevice(*root, block, error);
    }
    if (ControlsNameIs(root->name, "LogicalControls"))
    {
        type = &kLogicalControlsType;
        return CompileControlSet(*root, block, error);
    }
    error = "unknown root element " + root->name + " (InputDevice or LogicalControls expected)";
    return false;
}
} // namespace

bool AddControlsXml(ArchiveDesc& desc, PartDesc& part, const std::string& entryName, const std::string& xml,
                    std::string* error)
{
    // The type of the entry is not known until the XML has been parsed, so CompileControls is
    // passed as a callback and reports it together with the record.
    return AddCompiledRecord(desc, part, entryName, xml, &CompileControls, error);
}
} // namespace ArchiveWriter
