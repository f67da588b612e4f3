// Path type construction, the program's default sets and both stream forms.
#include "Src/Game/Paths/PathType.h"

#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstring>

namespace Game::PathsLib
{
namespace
{
// An empty text names nothing: handle 0, never an interned empty name.
SymbolHandle PathTypeInternName(const char* text)
{
    return text && text[0] ? SymbolHandle(text) : SymbolHandle();
}

// A zero handle is written as an empty text, which PathTypeInternName turns back into a zero
// handle on loading, so an unset name survives a save and load.
void PathTypeWriteName(Serialisation::Writer& writer, const SymbolHandle& name)
{
    const char* text = name.IsNull() ? "" : name.GetText();
    if (!text)
        text = "";
    writer.WriteStringRef(text, strlen(text));
}

PathType PathTypeFromNames(bool queue, bool inherit, const char* type, const char* material, const char* ground,
                           const char* elevated, const char* support)
{
    return PathType(queue, inherit, PathTypeInternName(type), PathTypeInternName(material),
                    PathTypeInternName(ground), PathTypeInternName(elevated), PathTypeInternName(support));
}
} // namespace

PathType::PathType(bool queue, bool canInheritMaterial, SymbolHandle typeName, SymbolHandle materialName,
                   SymbolHandle groundExtrusionName, SymbolHandle elevatedExtrusionName,
                   SymbolHandle pathSupportName)
    : bQueue(queue), bCanInheritMaterial(canInheritMaterial), sTypeName(typeName), sMaterialName(materialName),
      sGroundExtrusionName(groundExtrusionName), sElevatedExtrusionName(elevatedExtrusionName),
      sPathSupportName(pathSupportName)
{
}

// Written out field by field, unlike the defaulted copy constructor. A new field must be added
// here and in operator== by hand, or assignment and comparison will miss it.
PathType& PathType::operator=(const PathType& other)
{
    bQueue = other.bQueue;
    bCanInheritMaterial = other.bCanInheritMaterial;
    sTypeName.Assign(other.sTypeName);
    sMaterialName.Assign(other.sMaterialName);
    sGroundExtrusionName.Assign(other.sGroundExtrusionName);
    sElevatedExtrusionName.Assign(other.sElevatedExtrusionName);
    sPathSupportName.Assign(other.sPathSupportName);
    return *this;
}

// This body runs before the members' own destructors, so those meet handles that are already
// released. The order is the reverse of the declarations.
PathType::~PathType()
{
    sPathSupportName.Release();
    sElevatedExtrusionName.Release();
    sGroundExtrusionName.Release();
    sMaterialName.Release();
    sTypeName.Release();
}

// The material here is "Standard_01", whereas Load gives the standard set of an old save
// "Path_01". The two sets are not interchangeable.
PathType PathType::StandardDefaults()
{
    return PathTypeFromNames(false, true, "Standard", "Standard_01", "Kerb_01", "Railing_01", "PathSupport_01");
}

// Differs from the standard set in having a railing on the ground as well, where the standard path
// has a kerb.
PathType PathType::QueueDefaults()
{
    return PathTypeFromNames(true, true, "Queue", "Queue_01", "Railing_01", "Railing_01", "PathSupport_01");
}

// Both flags count as well as the names, so two types that look the same but differ in
// bCanInheritMaterial are unequal.
bool PathType::operator==(const PathType& o) const
{
    return bQueue == o.bQueue && bCanInheritMaterial == o.bCanInheritMaterial && sTypeName == o.sTypeName &&
           sMaterialName == o.sMaterialName && sGroundExtrusionName == o.sGroundExtrusionName &&
           sElevatedExtrusionName == o.sElevatedExtrusionName && sPathSupportName == o.sPathSupportName;
}

// The stream holds no field tags, so the order and the version limits must match Load exactly; a
// field written but not read would shift everything after it.
void PathType::Save(Serialisation::Writer& writer, uint32_t version) const
{
    writer.WriteUInt(bQueue ? 1u : 0u, 1);
    PathTypeWriteName(writer, sTypeName);
    // Below 14 the other four names and the inherit flag are not written, and Load fills them from
    // a fixed set chosen by the type name.
    if (version < 14)
        return;
    PathTypeWriteName(writer, sMaterialName);
    PathTypeWriteName(writer, sGroundExtrusionName);
    PathTypeWriteName(writer, sElevatedExtrusionName);
    PathTypeWriteName(writer, sPathSupportName);
    // Versions 14 to 16 end after the five names. The bit comes last, so the part before it is the
    // same in all forms from 14 on.
    if (version >= 17)
        writer.WriteUInt(bCanInheritMaterial ? 1u : 0u, 1);
}

PathType PathType::Load(Serialisation::Reader& reader, uint32_t version)
{
    const bool queue = reader.ReadUInt(1) != 0;
    if (version < 14)
    {
        fStringA name;
        reader.ReadStringRef(name);
        // The match is exact and case-sensitive: "Queued" fails on its length, "queue" on its
        // first byte. Checking the length first also keeps memcmp within the name.
        const bool isQueue = name.Length() == 5 && memcmp(name.CStr(), "Queue", 5) == 0;
        // The name chooses only the look. The queue flag still comes from the stream's bit, so the
        // two are independent.
        if (isQueue)
            return PathTypeFromNames(queue, true, "Queue", "Queue_01", "Railing_01", "Railing_01", "PathSupport_01");
        return PathTypeFromNames(queue, true, "Standard", "Path_01", "Kerb_01", "Railing_01", "PathSupport_01");
    }
    // Read in the order Save writes them: type, material, ground, elevated, support.
    fStringA names[5];
    for (fStringA& n : names)
        reader.ReadStringRef(n);
    const bool inherit = version >= 17 ? reader.ReadUInt(1) != 0 : true;
    return PathTypeFromNames(queue, inherit, names[0].CStr(), names[1].CStr(), names[2].CStr(), names[3].CStr(),
                             names[4].CStr());
}
} // namespace Game::PathsLib
