// Display information over a display object's script fields.
#include "interface/kit/KitDisplayInfo.h"

#include "interface/kit/KitValue.h"

namespace uikit
{
namespace
{
// One row ties a script member's name to its DisplayInfo field and flag. Reading and writing both
// walk this table, so a numeric field added here works in both directions; "visible" is a boolean
// and is handled apart.
struct Field
{
    const char* name;
    double DisplayInfo::*member;
    uint32_t flag;
};
constexpr Field kFields[] = {
    {"x", &DisplayInfo::x, DisplayInfo::kX},
    {"y", &DisplayInfo::y, DisplayInfo::kY},
    {"z", &DisplayInfo::z, DisplayInfo::kZ},
    {"alpha", &DisplayInfo::alpha, DisplayInfo::kAlpha},
    {"xscale", &DisplayInfo::xscale, DisplayInfo::kXScale},
    {"yscale", &DisplayInfo::yscale, DisplayInfo::kYScale},
    {"rotation", &DisplayInfo::rotation, DisplayInfo::kRotation},
    {"xrotation", &DisplayInfo::xrotation, DisplayInfo::kXRotation},
    {"yrotation", &DisplayInfo::yrotation, DisplayInfo::kYRotation},
};

bool IsObject(const Value& v)
{
    const uint32_t type = v.Type();
    return v.IsManaged() && (type == kValueObject || type == kValueDisplayObject);
}
}  // namespace

// The output is reset before the object test, so a false return still leaves defaults. The flags
// stay 0 after a read: a caller must set them before handing the result to SetDisplayInfo, or
// nothing is written.
bool GetDisplayInfo(const Value& object, DisplayInfo* out)
{
    *out = DisplayInfo();
    if (!IsObject(object))
        return false;
    Value v;
    for (const Field& f : kFields)
    {
        if (!object.GetMember(f.name, &v))
            continue;
        // Numbers arrive in three kinds, all widened to double. Another kind keeps the default, so
        // an alpha holding a string reads as 100.
        if (v.Type() == kValueNumber)
            out->*f.member = v.GetNumber();
        else if (v.Type() == kValueInt)
            out->*f.member = double(v.GetInt());
        else if (v.Type() == kValueUInt)
            out->*f.member = double(v.GetUInt());
    }
    if (object.GetMember("visible", &v) && v.Type() == kValueBoolean)
        out->visible = v.GetBoolean();
    return true;
}

bool SetDisplayInfo(const Value& object, const DisplayInfo& info)
{
    if (!IsObject(object))
        return false;
    Value v;
    bool ok = true;
    for (const Field& f : kFields)
        if (info.flags & f.flag)
        {
            v.SetNumber(info.*f.member);
            // SetMember stands before "&& ok" so that one failed field doesn't stop the later ones
            // from being written.
            ok = object.SetMember(f.name, v) && ok;
        }
    if (info.flags & DisplayInfo::kVisible)
    {
        v.SetBoolean(info.visible);
        ok = object.SetMember("visible", v) && ok;
    }
    return ok;
}
}  // namespace uikit
