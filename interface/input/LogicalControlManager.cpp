// Loading controls definitions from XML elements, controls files and resource records, and the
// built-in keyboard, mouse and editor definitions.
#include "interface/input/LogicalControlManager.h"

#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"
#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fPath.h"
#include "kestro/src/core/input/InputLog.h"
#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
// Element and attribute names are matched here without regard to ASCII case, unlike the names of
// buttons, values and axes, which IndexOf compares exactly. A name without text counts as "".
bool ControlsNameIs(const fStringA& name, const char* expected)
{
    return strcasecmp(name.CStr() ? name.CStr() : "", expected) == 0;
}

// Attribute names are compared without regard to ASCII case.
const fXMLAttribute* ControlsAttribute(const fXMLNode* element, const char* name)
{
    // The first match wins if an element has two attributes that differ only in case.
    for (const fXMLAttribute* a : element->GetAttributes())
        if (ControlsNameIs(a->GetName(), name))
            return a;
    return nullptr;
}

// Null means that the attribute is missing or has no text. Callers rely on this to tell "not
// given" from a value and to choose their default.
const char* ControlsText(const fXMLNode* element, const char* attribute)
{
    const fXMLAttribute* a = ControlsAttribute(element, attribute);
    return a && a->GetValue().CStr() ? a->GetValue().CStr() : nullptr;
}

// True only for "true" and "True".
bool ControlsBool(const fXMLNode* element, const char* attribute)
{
    // The attribute's name may be in any case but its value may not: "TRUE" and "1" both give
    // false, as does a missing attribute.
    const char* text = ControlsText(element, attribute);
    return text && (std::strcmp(text, "true") == 0 || std::strcmp(text, "True") == 0);
}

// The fallback stands in only for a missing attribute. Text that does not start with a number
// gives 0 from strtof, so Scale="x" yields 0 and not the fallback of 1.
float ControlsNumber(const fXMLNode* element, const char* attribute, float fallback)
{
    const char* text = ControlsText(element, attribute);
    return text ? std::strtof(text, nullptr) : fallback;
}

const char* ControlsElementText(const fXMLNode* element)
{
    const char* text = element->GetText().GetValue().CStr();
    return text ? text : "";
}

// ChordsOf and BindingsOf return references, so they need a lasting empty list to refer to when an
// id has no entry.
const std::vector<ChordDef> kNoChordDefs;
const std::vector<ValueBindingDef> kNoValueBindingDefs;

// Resource records number their device types differently from InputDeviceClass, so the value must
// be mapped and not cast. A type above 5 gives None, which AddDevice reports as failure.
InputDeviceClass ControlsClassOfRecordType(uint8_t type)
{
    switch (type)
    {
    case 0: return InputDeviceClass::PCPad;
    case 1: return InputDeviceClass::XB360Pad;
    case 2: return InputDeviceClass::Keyboard;
    case 3: return InputDeviceClass::Mouse;
    case 4: return InputDeviceClass::DRC;
    case 5: return InputDeviceClass::ASBPad;
    default: return InputDeviceClass::None;
    }
}

// In records, null and "" both mean that no control is named; axis and position references then
// stay -1.
bool ControlsNonEmpty(const char* text)
{
    return text && *text;
}
} // namespace

LogicalControlManager::~LogicalControlManager() = default;

// An id is the position of a name in its list, so entries must not be removed or reordered once
// ids are in use. The comparison is exact, and the first equal name wins.
int32_t LogicalControlManager::IndexOf(const std::vector<fStringA>& names, const char* name)
{
    if (!name)
        return -1;
    for (uint64_t i = 0; i < names.size(); ++i)
        if (std::strcmp(names[i].CStr() ? names[i].CStr() : "", name) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

// The name is added even if it is already there, but the id returned is that of the first equal
// one. Appending "Fire" to {"Fire", "Jump"} makes the list three long and returns 0, so both
// definitions share one id.
int32_t LogicalControlManager::Append(std::vector<fStringA>& names, const char* name)
{
    names.emplace_back(name ? name : "");
    return IndexOf(names, name ? name : "");
}

int32_t LogicalControlManager::FindOrAppend(std::vector<fStringA>& names, const char* name)
{
    const int32_t found = IndexOf(names, name ? name : "");
    return found >= 0 ? found : Append(names, name);
}

// m_allSets owns the set, and the name map only points to it. The set lives on the heap, so its
// address survives growth of the vector. If the id is already taken, the new set is still filled
// but that id does not lead to it.
DeviceBindingSet* LogicalControlManager::NewDeviceSet(const char* id)
{
    m_allSets.push_back(std::make_unique<DeviceBindingSet>());
    DeviceBindingSet* set = m_allSets.back().get();
    NameDeviceSet(id, set);
    return set;
}

void LogicalControlManager::NameDeviceSet(const char* name, DeviceBindingSet* set)
{
    // An earlier set keeps its name.
    if (name)
        m_setsByName.emplace(name, set);
}

const DeviceBindingSet* LogicalControlManager::DeviceSet(const char* deviceName) const
{
    if (!deviceName)
        return nullptr;
    auto it = m_setsByName.find(deviceName);
    return it == m_setsByName.end() ? nullptr : it->second;
}

// An unknown id gives an empty list and creates no entry.
const std::vector<ChordDef>& LogicalControlManager::ChordsOf(int32_t buttonId) const
{
    auto it = m_chords.find(buttonId);
    return it == m_chords.end() ? kNoChordDefs : it->second;
}

const std::vector<ValueBindingDef>& LogicalControlManager::BindingsOf(int32_t valueId) const
{
    auto it = m_valueBindings.find(valueId);
    return it == m_valueBindings.end() ? kNoValueBindingDefs : it->second;
}

AxisDef LogicalControlManager::AxisOf(int32_t axisId) const
{
    auto it = m_axes.find(axisId);
    return it == m_axes.end() ? AxisDef{} : it->second;
}

PositionDef LogicalControlManager::PositionOf(int32_t positionId) const
{
    auto it = m_positions.find(positionId);
    return it == m_positions.end() ? PositionDef{} : it->second;
}

// A device of unknown type is still registered, with its names and controls, but its control codes
// are 0 and the result is false. LoadResources passes that on, and InputSystem::Init then skips
// the configuration.
bool LogicalControlManager::AddDevice(const InputDeviceRecord& record)
{
    DeviceBindingSet* set = NewDeviceSet(record.id);
    for (uint32_t i = 0; i < record.alternateIdCount; ++i)
        NameDeviceSet(record.alternateIds[i], set);
    const InputDeviceClass cls = ControlsClassOfRecordType(record.type);
    set->deviceClass = cls;
    if (cls != InputDeviceClass::None)
        set->startBinding = InputCodeNames::FromName(cls, record.startBinding);
    for (uint32_t i = 0; i < record.controlCount; ++i)
    {
        const DeviceControlRecord& c = record.controls[i];
        DeviceControl control;
        control.code = cls != InputDeviceClass::None ? InputCodeNames::FromName(cls, c.physical) : 0;
        control.invert = c.flags & 1;
        control.threshold = c.threshold;
        control.scale = c.scale;
        set->controls.emplace(c.name ? c.name : "", control);
    }
    return cls != InputDeviceClass::None;
}

bool LogicalControlManager::AddControlSet(const LogicalControlsRecord& record)
{
    // Resource names always append; their id is the first equal name, and their chords and
    // bindings add to those already there.
    for (uint32_t i = 0; i < record.buttonCount; ++i)
    {
        const ButtonRecord& b = record.buttons[i];
        // If two records both define "Fire", the second gets the first one's id, and its chords go
        // behind those already in the list.
        const int32_t id = Append(m_buttonNames, b.name);
        std::vector<ChordDef>& chords = m_chords[id];
        for (uint32_t c = 0; c < b.chordCount; ++c)
        {
            const ChordRecord& r = b.chords[c];
            ChordDef chord;
            // Only the first 4 names are looked at, and empty ones leave no gap: "A", "", "B"
            // gives a count of 2 with A and B side by side.
            for (uint32_t n = 0; n < r.nameCount && n < 4; ++n)
                if (ControlsNonEmpty(r.names[n]))
                    chord.names[chord.count++] = fStringA(r.names[n]);
            // Bit 0 is spanning and bit 1 transparent, so flags of 2 give a chord that is
            // transparent only. In value bindings bit 0 means invert instead.
            chord.spanning = r.flags & 1;
            chord.transparent = (r.flags >> 1) & 1;
            chords.push_back(chord);
        }
    }
    for (uint32_t i = 0; i < record.valueCount; ++i)
    {
        const ValueRecord& v = record.values[i];
        const int32_t id = Append(m_valueNames, v.name);
        std::vector<ValueBindingDef>& bindings = m_valueBindings[id];
        for (uint32_t n = 0; n < v.bindingCount; ++n)
        {
            const ValueBindingRecord& r = v.bindings[n];
            ValueBindingDef def;
            def.name = fStringA(r.name ? r.name : "");
            def.invert = r.flags & 1;
            def.transparent = (r.flags >> 1) & 1;
            def.threshold = r.threshold;
            def.scale = r.scale;
            bindings.push_back(def);
        }
    }
    for (uint32_t i = 0; i < record.axisCount; ++i)
    {
        const AxisRecord& a = record.axes[i];
        AxisDef def;
        def.id = Append(m_axisNames, a.name);
        // Axes come after buttons and values so that the names they refer to are already listed
        // when the indexes are taken. Positions follow the axes for the same reason.
        def.up = ControlsNonEmpty(a.up) ? ButtonIndex(a.up) : -1;
        def.down = ControlsNonEmpty(a.down) ? ButtonIndex(a.down) : -1;
        def.control = ControlsNonEmpty(a.control) ? ButtonIndex(a.control) : -1;
        def.value = ControlsNonEmpty(a.value) ? ValueIndex(a.value) : -1;
        // Chords and bindings add up, but an axis is overwritten: with two records of the same
        // name, the later one holds.
        m_axes[def.id] = def;
    }
    for (uint32_t i = 0; i < record.positionCount; ++i)
    {
        const PositionRecord& p = record.positions[i];
        PositionDef def;
        def.id = Append(m_positionNames, p.name);
        def.x = ControlsNonEmpty(p.x) ? AxisIndex(p.x) : -1;
        def.y = ControlsNonEmpty(p.y) ? AxisIndex(p.y) : -1;
        m_positions[def.id] = def;
    }
    return true;
}

bool LogicalControlManager::LoadResources(const std::vector<const InputDeviceRecord*>& devices,
                                          const std::vector<const LogicalControlsRecord*>& controlSets)
{
    bool all = true;
    // AddDevice stands before the && so that it runs for the remaining devices even after one has
    // failed. The other way round, the first unknown device would keep the later ones out.
    for (const InputDeviceRecord* d : devices)
        all = AddDevice(*d) && all;
    for (const LogicalControlsRecord* s : controlSets)
        AddControlSet(*s);
    return all;
}

namespace
{
// Sorts the resources it is shown into two lists by the name of their type. It holds references to
// the caller's vectors and must not outlive them.
class ControlsResourceFinder final : public ResourceEnumerator
{
public:
    ControlsResourceFinder(std::vector<const InputDeviceRecord*>& devices,
                           std::vector<const LogicalControlsRecord*>& controlSets)
        : m_devices(devices), m_controlSets(controlSets)
    {
    }
    void VisitResource(const char*, const char*, void* data, ResourceTypeDesc* type) override
    {
        if (!data || !type || !type->Name().CStr())
            return;
        // The type name alone decides what the untyped data is cast to, so it must match exactly.
        // Other types are passed over. Only the pointer is kept, so the resource must stay loaded
        // while the list is in use.
        if (std::strcmp(type->Name().CStr(), "InputDevice") == 0)
            m_devices.push_back(static_cast<const InputDeviceRecord*>(data));
        else if (std::strcmp(type->Name().CStr(), "LogicalControls") == 0)
            m_controlSets.push_back(static_cast<const LogicalControlsRecord*>(data));
    }

private:
    std::vector<const InputDeviceRecord*>& m_devices;
    std::vector<const LogicalControlsRecord*>& m_controlSets;
};
} // namespace

// Records are added to what the vectors already hold; neither is cleared first.
void LogicalControlManager::FindResourceRecords(ResourceProvider& resources,
                                                std::vector<const InputDeviceRecord*>& devices,
                                                std::vector<const LogicalControlsRecord*>& controlSets)
{
    ControlsResourceFinder finder(devices, controlSets);
    resources.EnumerateResources(finder, fStringA());
}

// A missing source gives false, like a preset that could not be applied. InputSystem::Init goes on
// in both cases with the definitions it already has.
bool LogicalControlManager::LoadFromConfig(fConfigPresetSource* config)
{
    return config && config->ApplyCurrentPreset(this);
}

// Devices are read in a first pass and controls in a second, so their order in the XML does not
// matter. Include is not allowed at this level and ends its LogicalControls element there. The
// result is true even then, and also for a null element.
bool LogicalControlManager::Load(fXMLNode* element)
{
    if (!element)
        return true;
    const fStringA noFile("");
    for (const fXMLNode* child : element->GetChildren())
        if (ControlsNameIs(child->GetName(), "InputDevice"))
            LoadDevice(child, noFile);
    for (const fXMLNode* child : element->GetChildren())
        if (ControlsNameIs(child->GetName(), "LogicalControls"))
            LoadLogicalControls(child, false, noFile);
    return true;
}

// A device without an ID is skipped, since nothing could look it up. An unknown or missing Type
// still makes a set, but its codes stay 0.
void LogicalControlManager::LoadDevice(const fXMLNode* element, const fStringA& fileName)
{
    const char* id = ControlsText(element, "ID");
    if (!id)
        return;
    DeviceBindingSet* set = NewDeviceSet(id);
    const char* type = ControlsText(element, "Type");
    const InputDeviceClass cls = InputCodeNames::ClassFromName(type ? type : "");
    set->deviceClass = cls;
    if (cls != InputDeviceClass::None)
        if (const char* start = ControlsText(element, "StartBinding"))
            set->startBinding = InputCodeNames::FromName(cls, start);
    for (const fXMLNode* child : element->GetChildren())
    {
        if (ControlsNameIs(child->GetName(), "LogicalControl"))
        {
            const char* name = ControlsText(child, "Name");
            DeviceControl control;
            control.code = cls != InputDeviceClass::None ? InputCodeNames::FromName(cls, ControlsElementText(child)) : 0;
            control.invert = ControlsBool(child, "Invert");
            control.threshold = ControlsNumber(child, "Threshold", 0.0f);
            control.scale = ControlsNumber(child, "Scale", 1.0f);
            set->controls.emplace(name ? name : "", control);
        }
        else if (ControlsNameIs(child->GetName(), "AlternateID"))
            NameDeviceSet(ControlsElementText(child), set);
        else
        {
            // Reading stops here, but the set stays registered with the controls and alternate ids
            // read so far; those further down are lost.
            fLogInputError("There is an unknown control type \"%s\" in binding file \"%s\"", child->GetName().CStr(),
                           fileName.CStr() ? fileName.CStr() : "");
            return;
        }
    }
}

// Elements take effect as they are read and nothing is rolled back: after an unknown element gives
// false, the definitions above it stay. A LogicalButton with a bad child does not stop the file,
// because LoadButton's result is not used here.
bool LogicalControlManager::LoadLogicalControls(const fXMLNode* element, bool allowIncludes, const fStringA& fileName)
{
    for (const fXMLNode* child : element->GetChildren())
    {
        const fStringA& name = child->GetName();
        if (ControlsNameIs(name, "LogicalButton"))
            LoadButton(child);
        else if (ControlsNameIs(name, "LogicalValue"))
            LoadValue(child);
        else if (ControlsNameIs(name, "LogicalAxis"))
            LoadAxis(child);
        else if (ControlsNameIs(name, "LogicalPosition"))
            LoadPosition(child);
        else if (allowIncludes && ControlsNameIs(name, "Include"))
        {
            // An include is read in place, so definitions below it override those of the included
            // file. One that fails ends the including file too.
            if (!LoadInclude(child, fileName))
                return false;
        }
        else
            return false;
    }
    return true;
}

bool LogicalControlManager::LoadButton(const fXMLNode* element)
{
    const int32_t id = FindOrAppend(m_buttonNames, ControlsText(element, "Name"));
    std::vector<ChordDef>& chords = m_chords[id];
    // XML replaces where resource records add: a button with two chords from resources and one in
    // the XML ends up with one. The id is kept, so references to the button still hold.
    chords.clear();
    for (const fXMLNode* child : element->GetChildren())
    {
        if (!ControlsNameIs(child->GetName(), "Chord"))
        {
            fLogInputError("There is an unknown child of Button: \"%s\"", child->GetName().CStr());
            return false;
        }
        ChordDef chord;
        chord.spanning = ControlsBool(child, "Spanning");
        chord.transparent = ControlsBool(child, "Transparent");
        // Bindings after the fourth are dropped without a message, as are children of any other
        // name.
        for (const fXMLNode* binding : child->GetChildren())
            if (chord.count < 4 && ControlsNameIs(binding->GetName(), "Binding"))
                chord.names[chord.count++] = fStringA(ControlsElementText(binding));
        chords.push_back(chord);
    }
    return true;
}

void LogicalControlManager::LoadValue(const fXMLNode* element)
{
    const int32_t id = FindOrAppend(m_valueNames, ControlsText(element, "Name"));
    std::vector<ValueBindingDef>& bindings = m_valueBindings[id];
    bindings.clear();
    for (const fXMLNode* child : element->GetChildren())
    {
        // An unknown child ends the list silently. The bindings before it stay, and the earlier
        // definition is already gone.
        if (!ControlsNameIs(child->GetName(), "Binding"))
            return;
        ValueBindingDef def;
        def.name = fStringA(ControlsElementText(child));
        def.invert = ControlsBool(child, "Invert");
        def.transparent = ControlsBool(child, "Transparent");
        def.threshold = ControlsNumber(child, "Threshold", 0.0f);
        def.scale = ControlsNumber(child, "Scale", 1.0f);
        bindings.push_back(def);
    }
}

void LogicalControlManager::LoadAxis(const fXMLNode* element)
{
    // The axis is built in a local and stored only at the end, so an unknown child leaves an
    // earlier definition as it was. This differs from buttons and values, which are cleared first.
    AxisDef def;
    def.id = FindOrAppend(m_axisNames, ControlsText(element, "Name"));
    for (const fXMLNode* child : element->GetChildren())
    {
        // A reference without a Name attribute names nothing.
        const char* ref = ControlsText(child, "Name");
        const fStringA& name = child->GetName();
        if (ControlsNameIs(name, "LogicalButtonUP"))
            def.up = ButtonIndex(ref);
        else if (ControlsNameIs(name, "LogicalButtonDOWN"))
            def.down = ButtonIndex(ref);
        else if (ControlsNameIs(name, "LogicalButtonCONTROL"))
            def.control = ButtonIndex(ref);
        else if (ControlsNameIs(name, "LogicalValue"))
            def.value = ValueIndex(ref);
        else
            return;
    }
    m_axes[def.id] = def;
}

void LogicalControlManager::LoadPosition(const fXMLNode* element)
{
    // Works as in LoadAxis: a position reaches m_positions only if all its children were known,
    // though its name is listed either way.
    PositionDef def;
    def.id = FindOrAppend(m_positionNames, ControlsText(element, "Name"));
    for (const fXMLNode* child : element->GetChildren())
    {
        const char* ref = ControlsText(child, "Name");
        if (ControlsNameIs(child->GetName(), "LogicalAxisX"))
            def.x = AxisIndex(ref);
        else if (ControlsNameIs(child->GetName(), "LogicalAxisY"))
            def.y = AxisIndex(ref);
        else
            return;
    }
    m_positions[def.id] = def;
}

// The path is taken relative to the including file's folder: "pad.xml" included from
// "controls/base.xml" is read as "controls/pad.xml". The included file may have includes of its
// own.
bool LogicalControlManager::LoadInclude(const fXMLNode* element, const fStringA& fileName)
{
    const char* file = ControlsText(element, "File");
    fStringA folder;
    fPathGetParent(folder, fileName);
    fStringA path;
    fPathCombine(path, folder, fStringA(file ? file : ""), PathCombineNormaliseKeepParents);
    return LoadControlsFile(path, true);
}

// m_openFiles holds the chain of files being read, outermost first. If A includes B and B includes
// A, the second A is found in the chain and refused. The comparison ignores ASCII case, so another
// spelling of the same path is caught as well.
bool LogicalControlManager::LoadControlsFile(const fStringA& path, bool allowIncludes)
{
    const char* text = path.CStr() ? path.CStr() : "";
    // A file that includes itself, directly or through others, or a chain deeper than any real
    // layout needs, fails as an unreadable include does instead of recursing without end.
    if (m_openFiles.size() >= kMaxIncludeDepth ||
        std::find_if(m_openFiles.begin(), m_openFiles.end(),
                     [text](const std::string& open) { return strcasecmp(open.c_str(), text) == 0; }) != m_openFiles.end())
    {
        fLogInputError("The Controls file: \"%s\" is already being read or nested too deeply", text);
        return false;
    }
    fFile file(path, FileOpenRead, 65536);
    if (!file.Open())
    {
        fLogInputError("The Controls file: \"%s\" does not exist", text);
        return false;
    }
    fXML document;
    const bool parsed = document.Load(&file);
    file.Close();
    const fXMLNode* root = document.GetRoot();
    // A file that cannot be parsed, or has another root element, fails without a log line from
    // this function.
    if (!parsed || !root || !ControlsNameIs(root->GetName(), "LogicalControls"))
        return false;
    // The path is entered only after the checks above, so their early returns leave the chain
    // unchanged. It is removed whatever the result, which lets the same file be included again
    // later, one after the other.
    m_openFiles.emplace_back(text);
    const bool ok = LoadLogicalControls(root, allowIncludes, path);
    m_openFiles.pop_back();
    return ok;
}
