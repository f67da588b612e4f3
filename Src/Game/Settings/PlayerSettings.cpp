// Reading and writing the player's settings: one child element per key, its text the value.
#include "Src/Game/Settings/PlayerSettings.h"

#include "application/XMLLoadSave.h"
#include "data/xml/fXMLValue.h"

#include <array>
#include <strings.h>

namespace
{
// Pairs a stored number with its text in the settings file. Saving searches by value and loading
// by name, so the order of rows carries no meaning.
struct EnumName
{
    uint32_t value;
    const char* name;
};
// The numbers repeat the enumerators of CameraSettings as literals, so a new mode needs a row here
// as well. Without one its text is ignored on load and its key is left out on save.
const EnumName kZoomFocus[] = {{0, "Centre"}, {1, "Cursor"}, {2, "Mixed"}};
const EnumName kRMBDrag[] = {{0, "Grab"}, {1, "SuperGrab"}, {2, "Simple"}, {3, "InvertedSimple"}};

// One key of an object: where its value lives and how its text converts.
struct Field
{
    // The kind decides which type the untyped value pointer is cast to, so it must match the
    // member's real type; nothing checks this at compile time. kEnum stands for a uint32_t member.
    enum Kind : uint8_t
    {
        kFloat,
        kBool,
        kInt,
        kUInt,
        kText,
        kEnum,
    };
    const char* key;
    Kind kind;
    // Points into the settings object itself, so a Field is usable only as long as that object
    // lives.
    void* value;
    const EnumName* names = nullptr;
    uint32_t nameCount = 0;
};

// Taking the table by reference lets N be deduced, so the row count cannot drift from the array.
// The uint32_t& parameter also enforces the type that the kEnum cases cast to.
template <uint32_t N>
Field Enum(const char* key, uint32_t& value, const EnumName (&names)[N])
{
    return Field{key, Field::kEnum, &value, names, N};
}

// Writes straight into the member behind the field. A missing child returns early and leaves the
// member as it was, which is how defaults survive.
void LoadField(const Field& f, fXMLNode* element)
{
    fXMLValue* v = XMLLoadSave::FindChildValue(f.key, element, f.value);
    if (!v)
        return;
    switch (f.kind)
    {
    case Field::kFloat:
        *static_cast<float*>(f.value) = fXMLValue::ParseFloat(v->GetValue().CStr());
        return;
    case Field::kBool:
        *static_cast<bool*>(f.value) = v->GetBool();
        return;
    case Field::kInt:
        *static_cast<int32_t*>(f.value) = v->GetInt();
        return;
    case Field::kUInt:
        *static_cast<uint32_t*>(f.value) = v->GetUInt();
        return;
    case Field::kText:
        *static_cast<fStringA*>(f.value) = v->GetValue();
        return;
    case Field::kEnum:
        // Case is ignored, so "cursor" stores 1 for ZoomFocus. Text that matches no row falls out
        // of the loop and the member keeps its value.
        for (uint32_t i = 0; i < f.nameCount; ++i)
            if (strcasecmp(v->GetValue().CStr(), f.names[i].name) == 0)
            {
                *static_cast<uint32_t*>(f.value) = f.names[i].value;
                return;
            }
        return;
    }
}

bool SaveField(const Field& f, fXMLNode* element)
{
    const char* enumName = nullptr;
    // The name is looked up before the child is added, so a value without a name leaves no empty
    // element behind. A zoomFocus of 7 finds no row and returns true: the skipped key does not
    // count as a failed save.
    if (f.kind == Field::kEnum)
    {
        const uint32_t value = *static_cast<const uint32_t*>(f.value);
        for (uint32_t i = 0; i < f.nameCount; ++i)
            if (f.names[i].value == value)
                enumName = f.names[i].name;
        if (!enumName)
            return true;
    }
    fXMLValue* v = XMLLoadSave::AddChildValue(f.key, element, f.value);
    if (!v)
        return false;
    switch (f.kind)
    {
    case Field::kFloat:
        return v->SetFloat(*static_cast<const float*>(f.value));
    case Field::kBool:
        return v->SetBool(*static_cast<const bool*>(f.value));
    case Field::kInt:
        v->SetValue(fStringA::FromInt(*static_cast<const int32_t*>(f.value)));
        return true;
    case Field::kUInt:
        v->SetValue(fStringA::FromUInt(*static_cast<const uint32_t*>(f.value)));
        return true;
    case Field::kText:
        v->SetValue(*static_cast<const fStringA*>(f.value));
        return true;
    case Field::kEnum:
        v->SetValue(fStringA(enumName));
        return true;
    }
    return false;
}

// The result is true whatever the element holds, since absent keys and unknown enumeration names
// are accepted.
template <size_t N>
bool LoadFields(const std::array<Field, N>& fields, fXMLNode* element)
{
    for (const Field& f : fields)
        LoadField(f, element);
    return true;
}

template <size_t N>
bool SaveFields(const std::array<Field, N>& fields, fXMLNode* element)
{
    bool ok = true;
    // SaveField stands left of the && so that it runs even after a failure. If the second of five
    // fields fails, the other three are still written and the result is false.
    for (const Field& f : fields)
        ok = SaveField(f, element) && ok;
    return ok;
}
} // namespace

// The keys of each object in table order.
namespace
{
// The array size must equal the number of rows. Too many rows do not compile, but too few do,
// leaving a trailing Field with a null key and a null value pointer.
std::array<Field, 10> FieldsOf(CameraSettings& c)
{
    return {{{"KeySen", Field::kFloat, &c.keySen},
             {"MouseSen", Field::kFloat, &c.mouseSen},
             {"WheelSen", Field::kFloat, &c.wheelSen},
             {"InvertY", Field::kBool, &c.invertY},
             {"CursorRotate", Field::kBool, &c.cursorRotate},
             Enum("ZoomFocus", c.zoomFocus, kZoomFocus),
             Enum("RMBDrag", c.rmbDrag, kRMBDrag),
             {"YawIncrement", Field::kFloat, &c.yawIncrement},
             {"FixedPitch", Field::kBool, &c.fixedPitch},
             {"DefaultPitch", Field::kFloat, &c.defaultPitch}}};
}

std::array<Field, 6> FieldsOf(GameSettings& g)
{
    return {{{"RideBrowserRows", Field::kInt, &g.rideBrowserRows},
             {"SceneryBrowserRows", Field::kInt, &g.sceneryBrowserRows},
             {"BuildingBrowserRows", Field::kInt, &g.buildingBrowserRows},
             {"RotationSnapSize", Field::kFloat, &g.rotationSnapSize},
             {"RotationSnapEnabled", Field::kBool, &g.rotationSnapEnabled},
             {"AllowAutoStack", Field::kBool, &g.allowAutoStack}}};
}

// AccentColour is kUInt because its default, 4294967295, does not fit an int32_t.
std::array<Field, 5> FieldsOf(InterfaceOptions& o)
{
    return {{{"AccentColour", Field::kUInt, &o.accentColour},
             {"Scale", Field::kFloat, &o.scale},
             {"ShowParkBoundary", Field::kBool, &o.showParkBoundary},
             {"HidePlayerName", Field::kBool, &o.hidePlayerName},
             {"Avatar", Field::kText, &o.avatar}}};
}

} // namespace

// The type of *this selects the FieldsOf overload, and the table is rebuilt for each call, so its
// pointers refer to this object.
bool CameraSettings::Load(fXMLNode* element)
{
    return LoadFields(FieldsOf(*this), element);
}

bool CameraSettings::Save(fXMLNode* element)
{
    return SaveFields(FieldsOf(*this), element);
}

bool GameSettings::Load(fXMLNode* element)
{
    return LoadFields(FieldsOf(*this), element);
}

bool GameSettings::Save(fXMLNode* element)
{
    return SaveFields(FieldsOf(*this), element);
}

bool InterfaceOptions::Load(fXMLNode* element)
{
    return LoadFields(FieldsOf(*this), element);
}

bool InterfaceOptions::Save(fXMLNode* element)
{
    return SaveFields(FieldsOf(*this), element);
}
