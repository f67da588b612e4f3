// The JSON form of particle effects. Records are read through tables of named fields (offset,
// kind, lane count) into the stored structures, so a member the format does not know is refused
// rather than ignored, and an index the load check would refuse is named here first.
#include "tools/kestro_archive/ParticleEffectJson.h"

#include "tools/kestro_archive/DescriptionJson.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using namespace ArchiveWriter;

// Reads JSON text into a particle description and adds such a description to an archive. Tables
// map key names to offsets in the stored structures; Fields walks an object against a table and
// Lane checks and stores each number. Effect reads the types before the emitters, because a
// stream's type index is checked against their count. Parse owns the JSON tree around that walk,
// and AddEffect hands a finished description to ParticleContentWriter. The first failure ends the
// reading.
enum class ParticleJsonKind : uint8_t
{
    kF32,
    kU32,
    kU16,
    kU8
};

// One named member: offset is where its first number goes, and lanes is how many follow one
// another there. A wrong kind or lane count would write over neighbouring members, so a row must
// match the declaration of its structure.
struct ParticleJsonField
{
    const char* key;
    size_t offset;
    ParticleJsonKind kind;
    uint8_t lanes;
};

using K = ParticleJsonKind;

// Pointers, counts and strides are left out on purpose: the writer fills them, so naming one in
// JSON is an unknown key.
const ParticleJsonField kEmitterFields[] = {
    {"shape", offsetof(ParticleEmitterDef, shapeType), K::kU32, 1},
    {"forceSpace", offsetof(ParticleEmitterDef, forceSpace), K::kU32, 1},
    {"sortFlag", offsetof(ParticleEmitterDef, sortFlag), K::kU32, 1},
    {"emission", offsetof(ParticleEmitterDef, emissionMode), K::kU32, 1},
    {"positionMode", offsetof(ParticleEmitterDef, positionMode), K::kU32, 1},
    {"directionMode", offsetof(ParticleEmitterDef, directionMode), K::kU32, 1},
    {"startDelay", offsetof(ParticleEmitterDef, startDelay), K::kF32, 1},
    {"period", offsetof(ParticleEmitterDef, periodLength), K::kF32, 1},
    {"emits", offsetof(ParticleEmitterDef, emits), K::kU8, 1},
    {"turbulence", offsetof(ParticleEmitterDef, turbulence), K::kU8, 1},
};

// A row with several lanes takes a JSON array, so "force" needs exactly three numbers and "colour"
// four.
const ParticleJsonField kEmitterKeyFields[] = {
    {"time", offsetof(EmitterKeyframe, time), K::kF32, 1},
    {"force", offsetof(EmitterKeyframe, force), K::kF32, 3},
    {"drag", offsetof(EmitterKeyframe, drag), K::kF32, 1},
    {"rate", offsetof(EmitterKeyframe, rate), K::kF32, 1},
    {"repeatInterval", offsetof(EmitterKeyframe, repeatInterval), K::kF32, 1},
    {"offset", offsetof(EmitterKeyframe, offset), K::kF32, 3},
    {"colour", offsetof(EmitterKeyframe, colour), K::kU8, 4},
    {"shape", offsetof(EmitterKeyframe, shape), K::kF32, 8},
};

const ParticleJsonField kSpeedFields[] = {
    {"time", offsetof(ParticleSpeedPoint, time), K::kF32, 1},
    {"min", offsetof(ParticleSpeedPoint, minimum), K::kF32, 1},
    {"max", offsetof(ParticleSpeedPoint, maximum), K::kF32, 1},
};

// A two-lane row such as "lifetime" starts at the minimum and runs on into the member after it.
// The minimum and maximum must therefore stay adjacent and in that order.
const ParticleJsonField kTypeFields[] = {
    {"renderType", offsetof(ParticleTypeDef, renderType), K::kU32, 1},
    {"lifetime", offsetof(ParticleTypeDef, lifetimeMin), K::kF32, 2},
    {"rotation", offsetof(ParticleTypeDef, rotationMin), K::kF32, 2},
    {"rotationAxis", offsetof(ParticleTypeDef, rotationAxis), K::kF32, 3},
    {"direction", offsetof(ParticleTypeDef, direction), K::kF32, 3},
    {"orientationMode", offsetof(ParticleTypeDef, orientationMode), K::kU32, 1},
    {"orientationParam", offsetof(ParticleTypeDef, orientationParam), K::kU32, 1},
    {"turbulencePercent", offsetof(ParticleTypeDef, turbulencePercent), K::kF32, 1},
    {"collisionMode", offsetof(ParticleTypeDef, collisionMode), K::kU32, 1},
    {"bounce", offsetof(ParticleTypeDef, bounce), K::kF32, 1},
    {"slide", offsetof(ParticleTypeDef, slide), K::kF32, 1},
    {"restSpeed", offsetof(ParticleTypeDef, restSpeed), K::kF32, 1},
    {"collisionChance", offsetof(ParticleTypeDef, collisionChance), K::kF32, 1},
    {"stretch", offsetof(ParticleTypeDef, stretchMin), K::kF32, 2},
    {"stretchSpeed", offsetof(ParticleTypeDef, stretchSpeed), K::kF32, 1},
    {"trailVelocityScale", offsetof(ParticleTypeDef, trailVelocityScale), K::kF32, 1},
    {"frameDuration", offsetof(ParticleTypeDef, frameDuration), K::kF32, 1},
    {"frameBlendTime", offsetof(ParticleTypeDef, frameBlendTime), K::kF32, 1},
    {"randomStartFrame", offsetof(ParticleTypeDef, randomStartFrame), K::kU8, 1},
    {"loopFrames", offsetof(ParticleTypeDef, loopFrames), K::kU8, 1},
    {"animateOverLife", offsetof(ParticleTypeDef, animateOverLife), K::kU8, 1},
    {"collisionBudget", offsetof(ParticleTypeDef, collisionBudget), K::kU8, 1},
    {"dieOnHit", offsetof(ParticleTypeDef, dieOnHit), K::kU8, 1},
    {"speedStretch", offsetof(ParticleTypeDef, speedStretch), K::kU8, 1},
    {"enabled", offsetof(ParticleTypeDef, enabled), K::kU8, 1},
    {"collidesWithBodies", offsetof(ParticleTypeDef, collidesWithBodies), K::kU8, 1},
    {"randomColour", offsetof(ParticleTypeDef, randomColour), K::kU8, 1},
    {"randomStaticFrame", offsetof(ParticleTypeDef, randomStaticFrame), K::kU8, 1},
    {"keepColour", offsetof(ParticleTypeDef, keepColour), K::kU8, 1},
    {"frameByVariant", offsetof(ParticleTypeDef, frameByVariant), K::kU8, 1},
    {"materialSlot", offsetof(ParticleTypeDef, materialSlot), K::kU16, 1},
};

// "size" and "spin" also cover a minimum and the maximum stored right after it.
const ParticleJsonField kColourKeyFields[] = {
    {"time", offsetof(ParticleColourKey, time), K::kF32, 1},
    {"size", offsetof(ParticleColourKey, sizeMin), K::kF32, 2},
    {"keyValue", offsetof(ParticleColourKey, keyValue), K::kF32, 1},
    {"colour", offsetof(ParticleColourKey, colour), K::kU8, 4},
    {"spin", offsetof(ParticleColourKey, spinMin), K::kF32, 2},
    {"alphaRef", offsetof(ParticleColourKey, alphaRef), K::kF32, 1},
};

// The frame's name is missing here because it is text; Type reads it separately.
const ParticleJsonField kFrameFields[] = {
    {"uv", offsetof(ParticleFrameEntry, uv), K::kF32, 4},
    {"time", offsetof(ParticleFrameEntry, time), K::kF32, 1},
    {"ratio", offsetof(ParticleFrameEntry, ratio), K::kF32, 1},
};

const ParticleJsonField kColliderKeyFields[] = {
    {"time", offsetof(ParticleColliderKey, time), K::kF32, 1},
    {"position", offsetof(ParticleColliderKey, position), K::kF32, 3},
    {"dimensions", offsetof(ParticleColliderKey, dimensions), K::kF32, 3},
    {"rotation", offsetof(ParticleColliderKey, rotation), K::kF32, 4},
};

const ParticleJsonField kForceKeyFields[] = {
    {"time", offsetof(ParticleForceFieldKey, time), K::kF32, 1},
    {"position", offsetof(ParticleForceFieldKey, position), K::kF32, 3},
    {"axis", offsetof(ParticleForceFieldKey, axis), K::kF32, 3},
    {"strength", offsetof(ParticleForceFieldKey, strength), K::kF32, 2},
};

// The track fields kept in ParticleTrackDesc, read through a plain mirror of their values.
struct ParticleJsonTrack
{
    // These defaults must equal those of ParticleTrackDesc, because Track copies every field back,
    // including the ones the JSON left out.
    uint32_t kind = 0, typeMask = ~0u;
    float innerRadius = 0.0f, outerRadius = 0.0f, maximumForce = 0.0f, duration = 1.0f;
    uint8_t loop = 0;
};

// One table serves colliders and force fields, so the radii and the force are accepted on a
// collider too, though the writer stores them only for force fields.
const ParticleJsonField kTrackFields[] = {
    {"kind", offsetof(ParticleJsonTrack, kind), K::kU32, 1},
    {"typeMask", offsetof(ParticleJsonTrack, typeMask), K::kU32, 1},
    {"innerRadius", offsetof(ParticleJsonTrack, innerRadius), K::kF32, 1},
    {"outerRadius", offsetof(ParticleJsonTrack, outerRadius), K::kF32, 1},
    {"maximumForce", offsetof(ParticleJsonTrack, maximumForce), K::kF32, 1},
    {"duration", offsetof(ParticleJsonTrack, duration), K::kF32, 1},
    {"loop", offsetof(ParticleJsonTrack, loop), K::kU8, 1},
};

// Each method takes the JSON path of its value in where and extends it for nested values, so a
// message points at the exact member. A false result means the reason has been recorded, and
// callers pass it straight up.
class ParticleJsonReader : public DescriptionJson
{
public:
    bool Effect(yajl_val root, ParticleEffectDesc& out);

private:
    // Every member of object is a field of the table, a text member in texts, or a list in lists.
    template <size_t N>
    bool Fields(yajl_val object, const ParticleJsonField (&table)[N], void* record, std::initializer_list<const char*> others,
                const std::string& where);
    bool Lane(yajl_val v, ParticleJsonKind kind, uint8_t* at, const std::string& where);
    bool Name(yajl_val object, const char* key, std::string& out, const std::string& where)
    {
        return OptionalText(object, key, out, where);
    }
    bool Emitter(yajl_val v, size_t typeCount, ParticleEmitterDesc& out, const std::string& where);
    bool Type(yajl_val v, ParticleTypeDesc& out, const std::string& where);
    bool Track(yajl_val v, bool collider, ParticleTrackDesc& out, const std::string& where);
    bool Pairs(yajl_val list, size_t width, std::vector<std::vector<double>>& out, const std::string& where);
};

// Checks one JSON number and stores it in its field's own width. A JSON true or false is not a
// number, so flags such as "loop" must be written 0 or 1.
bool ParticleJsonReader::Lane(yajl_val v, ParticleJsonKind kind, uint8_t* at, const std::string& where)
{
    if (!YAJL_IS_NUMBER(v))
        return Fail(where, "a number is expected");
    const double d = YAJL_GET_DOUBLE(v);
    if (kind == K::kF32)
    {
        // A number such as 1e39 is finite as a double but has no 32-bit form, so the range is
        // tested before the cast.
        if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
            return Fail(where, "a finite 32-bit number is expected");
        const float f = float(d);
        std::memcpy(at, &f, 4);
        return true;
    }
    const double max = kind == K::kU32 ? 4294967295.0 : kind == K::kU16 ? 65535.0 : 255.0;
    // Refuses negative, too large and fractional values: an 8-bit field takes 255 but not 256, -1
    // or 1.5.
    if (d < 0.0 || d > max || std::floor(d) != d)
        return Fail(where, "an unsigned integer up to " + std::to_string(uint64_t(max)) + " is expected");
    // After the checks the cast is exact, since a double holds every 32-bit integer.
    const uint32_t n = uint32_t(d);
    if (kind == K::kU32)
        std::memcpy(at, &n, 4);
    else if (kind == K::kU16)
    {
        // Narrowed first so that exactly two bytes are copied; copying four would overwrite the
        // next member.
        const uint16_t s = uint16_t(n);
        std::memcpy(at, &s, 2);
    }
    else
        *at = uint8_t(n);
    return true;
}

// Loops over the members present rather than over the table, so a field the JSON leaves out keeps
// the value the caller put in record beforehand. If a field is repeated, the later value is the
// one that stays.
template <size_t N>
bool ParticleJsonReader::Fields(yajl_val object, const ParticleJsonField (&table)[N], void* record,
                                std::initializer_list<const char*> others, const std::string& where)
{
    if (!YAJL_IS_OBJECT(object))
        return Fail(where, "an object is expected");
    for (size_t i = 0; i < object->u.object.len; ++i)
    {
        const char* key = object->u.object.keys[i];
        const yajl_val v = object->u.object.values[i];
        const std::string at = Member(where, key);
        const ParticleJsonField* field = nullptr;
        for (const ParticleJsonField& f : table)
            if (std::strcmp(f.key, key) == 0)
                field = &f;
        if (!field)
        {
            // Keys in others are recognised but not read here; the caller fetches them itself.
            // Forgetting to list one makes a valid description fail as an unknown key.
            bool known = false;
            for (const char* k : others)
                known = known || std::strcmp(k, key) == 0;
            if (!known)
                return Fail(where, std::string("unknown key \"") + key + "\"");
            continue;
        }
        // The distance in bytes between lanes: the three floats of "force" go to offsets 0, 4 and
        // 8 from the field, the four bytes of "colour" to 0 to 3.
        const size_t width = field->kind == K::kU8 ? 1 : field->kind == K::kU16 ? 2 : 4;
        uint8_t* base = static_cast<uint8_t*>(record) + field->offset;
        // A single-lane field is a bare number, not an array of one.
        if (field->lanes == 1)
        {
            if (!Lane(v, field->kind, base, at))
                return false;
            continue;
        }
        if (Count(v) != field->lanes)
            return Fail(at, "an array of " + std::to_string(field->lanes) + " numbers is expected");
        for (size_t l = 0; l < field->lanes; ++l)
            if (!Lane(At(v, l), field->kind, base + l * width, Index(where, key, l)))
                return false;
    }
    return true;
}

// Reads rows of width finite numbers, with width 2 for vertices and edges and 3 for triangles. The
// values stay doubles so that the caller can still tell a fractional index from a whole one.
bool ParticleJsonReader::Pairs(yajl_val list, size_t width, std::vector<std::vector<double>>& out, const std::string& where)
{
    // where is already the full path of the list, so it is passed as the member name under an
    // empty parent.
    return Each(list, "", where.c_str(), [&](yajl_val item, const std::string& at, size_t) {
        if (Count(item) != width)
            return Fail(at, "an array of " + std::to_string(width) + " numbers is expected");
        out.emplace_back();
        for (size_t i = 0; i < width; ++i)
        {
            if (!YAJL_IS_NUMBER(At(item, i)) || !std::isfinite(YAJL_GET_DOUBLE(At(item, i))))
                return Fail(at, "finite numbers are expected");
            out.back().push_back(YAJL_GET_DOUBLE(At(item, i)));
        }
        return true;
    });
}

// Reads the plain fields first, then keys, streams and events, then the polygon. typeCount must be
// the final number of types, as every stream's index is checked against it.
bool ParticleJsonReader::Emitter(yajl_val v, size_t typeCount, ParticleEmitterDesc& out, const std::string& where)
{
    // Set before Fields runs, so the JSON can still override both; set afterwards, they would wipe
    // out the values read.
    out.def.emits = 1;
    out.def.periodLength = 1.0f;
    if (!Fields(v, kEmitterFields, &out.def, {"name", "keys", "streams", "events", "polygon"}, where) ||
        !Name(v, "name", out.name, where))
        return false;
    const bool keys = Each(Get(v, "keys"), where, "keys", [&](yajl_val k, const std::string& at, size_t) {
        // The key is added first and filled in place, so a failure leaves a partly read key in
        // out.
        out.keys.emplace_back();
        return Fields(k, kEmitterKeyFields, &out.keys.back(), {}, at);
    });
    // Chained with && so that later lists are not read after a failure, and the first message is
    // the one kept.
    const bool streams = keys && Each(Get(v, "streams"), where, "streams", [&](yajl_val s, const std::string& at, size_t) {
        ParticleStreamDesc stream;
        uint64_t type = 0;
        if (!Keys(s, {"type", "weight", "name", "speed"}, at) || !Unsigned(Get(s, "type"), UINT32_MAX, type, Member(at, "type")))
            return false;
        // Indices start at 0, so with two types 0 and 1 are accepted and 2 is refused.
        if (type >= typeCount)
            return Fail(Member(at, "type"), "no particle type " + std::to_string(type) + " (the effect has " +
                                                std::to_string(typeCount) + ")");
        stream.typeIndex = uint32_t(type);
        // Without a weight the stream keeps the description's default of 1.
        if (const yajl_val w = Get(s, "weight"))
            if (!Lane(w, K::kF32, reinterpret_cast<uint8_t*>(&stream.spawnWeight), Member(at, "weight")))
                return false;
        if (!Name(s, "name", stream.name, at))
            return false;
        if (Get(s, "speed"))
        {
            // A new stream already holds a two-point default curve. Without the clear, the points
            // from the JSON would be added behind those two.
            stream.speedCurve.clear();
            if (!Each(Get(s, "speed"), at, "speed", [&](yajl_val p, const std::string& pat, size_t) {
                    stream.speedCurve.emplace_back();
                    return Fields(p, kSpeedFields, &stream.speedCurve.back(), {}, pat);
                }))
                return false;
        }
        out.streams.push_back(std::move(stream));
        return true;
    });
    const bool events = streams && Each(Get(v, "events"), where, "events", [&](yajl_val e, const std::string& at, size_t) {
        ParticleEventDesc event;
        // Missing members leave their zero here, so an event may give only a name.
        float values[2] = {0.0f, 0.0f};
        if (!Keys(e, {"name", "time", "value"}, at) || !Name(e, "name", event.name, at))
            return false;
        const char* names[2] = {"time", "value"};
        for (int i = 0; i < 2; ++i)
            if (const yajl_val n = Get(e, names[i]))
                if (!Lane(n, K::kF32, reinterpret_cast<uint8_t*>(&values[i]), Member(at, names[i])))
                    return false;
        event.time = values[0];
        event.value = values[1];
        out.events.push_back(std::move(event));
        return true;
    });
    if (!events)
        return false;
    // The polygon is read and checked for any shape, although the writer stores it only when the
    // shape is 12.
    if (const yajl_val polygon = Get(v, "polygon"))
    {
        const std::string at = Member(where, "polygon");
        std::vector<std::vector<double>> vertices, triangles, edges;
        if (!Keys(polygon, {"vertices", "triangles", "edges"}, at) ||
            !Pairs(Get(polygon, "vertices"), 2, vertices, Member(at, "vertices")) ||
            !Pairs(Get(polygon, "triangles"), 3, triangles, Member(at, "triangles")) ||
            !Pairs(Get(polygon, "edges"), 2, edges, Member(at, "edges")))
            return false;
        // The writer keeps these counts in 8 bits, where 256 would become 0.
        if (vertices.size() > 255 || triangles.size() > 255 || edges.size() > 255)
            return Fail(at, "at most 255 vertices, triangles and edges");
        for (const auto& p : vertices)
            out.polygon.vertices.push_back({float(p[0]), float(p[1])});
        // Accepts whole numbers from 0 up to one less than the vertex count, so four vertices
        // allow 0 to 3. The limit of 255 vertices keeps the cast within 16 bits.
        auto index = [&](double d, uint16_t& slot) {
            if (d < 0 || d >= double(vertices.size()) || std::floor(d) != d)
                return Fail(at, "an index names no vertex");
            slot = uint16_t(d);
            return true;
        };
        for (const auto& t : triangles)
        {
            // The triangle is added only after all three indices have passed, so out never holds a
            // half-checked one.
            EmitterPolygonTriangle tri{};
            for (int i = 0; i < 3; ++i)
                if (!index(t[i], tri.index[i]))
                    return false;
            out.polygon.triangles.push_back(tri);
        }
        for (const auto& e : edges)
        {
            EmitterPolygonEdge edge{};
            for (int i = 0; i < 2; ++i)
                if (!index(e[i], edge.index[i]))
                    return false;
            out.polygon.edges.push_back(edge);
        }
    }
    return true;
}

bool ParticleJsonReader::Type(yajl_val v, ParticleTypeDesc& out, const std::string& where)
{
    // Defaults for what the JSON may leave out: a lifetime of 1 and an enabled type. They must
    // precede Fields, which overwrites them.
    out.def.lifetimeMin = out.def.lifetimeMax = 1.0f;
    out.def.enabled = 1;
    if (!Fields(v, kTypeFields, &out.def, {"name", "model", "deathEffect", "impactEffect", "trailEffect", "keys", "frames"}, where) ||
        !Name(v, "name", out.name, where) || !Name(v, "model", out.modelName, where) ||
        !Name(v, "deathEffect", out.deathEffect, where) || !Name(v, "impactEffect", out.impactEffect, where) ||
        !Name(v, "trailEffect", out.trailEffect, where))
        return false;
    return Each(Get(v, "keys"), where, "keys",
                [&](yajl_val k, const std::string& at, size_t) {
                    ParticleColourKey key{};
                    // A key without "colour" is opaque white, all four bytes 255, rather than the
                    // zero of a fresh record.
                    key.colour[0] = key.colour[1] = key.colour[2] = key.colour[3] = 255;
                    out.keys.push_back(key);
                    return Fields(k, kColourKeyFields, &out.keys.back(), {}, at);
                }) &&
           Each(Get(v, "frames"), where, "frames", [&](yajl_val f, const std::string& at, size_t) {
               // Read into the stored structure because the table's offsets belong to it, then
               // copied to the description. The defaults set here, the full 0 to 1 rectangle and
               // ratio 1, are copied too and so must match those of ParticleFrameDesc.
               ParticleFrameEntry entry{};
               entry.uv[2] = entry.uv[3] = 1.0f;
               entry.ratio = 1.0f;
               ParticleFrameDesc frame;
               if (!Fields(f, kFrameFields, &entry, {"name"}, at) || !Name(f, "name", frame.name, at))
                   return false;
               std::memcpy(frame.uv, entry.uv, sizeof frame.uv);
               frame.time = entry.time;
               frame.ratio = entry.ratio;
               out.frames.push_back(std::move(frame));
               return true;
           });
}

// Reads the shared fields through the plain mirror, then the keys through the table that collider
// selects. The other key list stays empty.
bool ParticleJsonReader::Track(yajl_val v, bool collider, ParticleTrackDesc& out, const std::string& where)
{
    ParticleJsonTrack fields;
    if (!Fields(v, kTrackFields, &fields, {"name", "keys"}, where) || !Name(v, "name", out.name, where))
        return false;
    out.kind = fields.kind;
    out.typeMask = fields.typeMask;
    out.innerRadius = fields.innerRadius;
    out.outerRadius = fields.outerRadius;
    out.maximumForce = fields.maximumForce;
    out.duration = fields.duration;
    // Any non-zero byte counts as looping; the writer stores it again as 1.
    out.loop = fields.loop != 0;
    return Each(Get(v, "keys"), where, "keys", [&](yajl_val k, const std::string& at, size_t) {
        // Both kinds use the member name "keys", but "dimensions" is known only for colliders and
        // "strength" only for force fields.
        if (collider)
        {
            out.colliderKeys.push_back(ParticleColliderKey{});
            return Fields(k, kColliderKeyFields, &out.colliderKeys.back(), {}, at);
        }
        out.forceKeys.push_back(ParticleForceFieldKey{});
        return Fields(k, kForceKeyFields, &out.forceKeys.back(), {}, at);
    });
}

// Starts from a fresh description, so nothing from an earlier read remains. After a failure out
// holds the part read so far and should not be used.
bool ParticleJsonReader::Effect(yajl_val root, ParticleEffectDesc& out)
{
    out = ParticleEffectDesc{};
    if (!Keys(root, {"name", "texture", "material0", "material1", "material2", "sortMode", "spaceMode", "prewarmTime",
                     "emitters", "types", "colliders", "forceFields"},
              "") ||
        !Text(Get(root, "name"), out.name, "name") || !Name(root, "texture", out.texture, "") ||
        !Name(root, "material0", out.material0, "") || !Name(root, "material1", out.material1, "") ||
        !Name(root, "material2", out.material2, "") || !OptionalUnsigned(root, "sortMode", out.sortMode, "") ||
        !OptionalUnsigned(root, "spaceMode", out.spaceMode, ""))
        return false;
    // The name also becomes the archive entry's name in AddEffect, so an empty one is refused.
    if (out.name.empty())
        return Fail("name", "an effect needs a name");
    // Read with Lane so that it gets the same finite 32-bit check as the table fields; when absent
    // it stays 0.
    if (const yajl_val p = Get(root, "prewarmTime"))
        if (!Lane(p, K::kF32, reinterpret_cast<uint8_t*>(&out.prewarmTime), "prewarmTime"))
            return false;
    // Types first: the streams name them by index.
    if (!Each(Get(root, "types"), "", "types", [&](yajl_val t, const std::string& at, size_t) {
            out.types.emplace_back();
            return Type(t, out.types.back(), at);
        }))
        return false;
    return Each(Get(root, "emitters"), "", "emitters",
                [&](yajl_val e, const std::string& at, size_t) {
                    out.emitters.emplace_back();
                    // The list of types is complete by now, so its size is the bound for every
                    // stream's index.
                    return Emitter(e, out.types.size(), out.emitters.back(), at);
                }) &&
           Each(Get(root, "colliders"), "", "colliders",
                [&](yajl_val c, const std::string& at, size_t) {
                    out.colliders.emplace_back();
                    return Track(c, true, out.colliders.back(), at);
                }) &&
           Each(Get(root, "forceFields"), "", "forceFields", [&](yajl_val f, const std::string& at, size_t) {
               out.forceFields.emplace_back();
               return Track(f, false, out.forceFields.back(), at);
           });
}
} // namespace

namespace ParticleEffectJson
{
// Gives false with a reason both for text that is not JSON and for JSON that does not describe an
// effect. On success error is left as it was.
bool Parse(const std::string& text, ParticleEffectDesc& out, std::string& error)
{
    char reason[256] = {0};
    // Returns null for malformed text and writes the reason into the buffer, so there is no tree
    // to free on that path.
    yajl_val root = yajl_tree_parse(text.c_str(), reason, sizeof reason);
    if (!root)
    {
        error = std::string("not JSON: ") + reason;
        return false;
    }
    ParticleJsonReader reader;
    const bool ok = reader.Effect(root, out);
    // Freed whether or not the reading succeeded, but only after Effect, which walks the tree's
    // nodes.
    yajl_tree_free(root);
    if (!ok)
        error = reader.error;
    return ok;
}

// Stores the effect as a record block holding the header and one chunk holding the contents, plus
// a reference when it names a texture.
void AddEffect(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const ParticleEffectDesc& effect)
{
    static const ArchiveWriter::TypeDesc kParticleType{"VELK", "Particle", "ParticleEffect", 31, false};
    const ParticleEffectImage image = ParticleContentWriter::Write(effect);
    // Taken before the call that appends blocks. It relies on the record block being the first one
    // that call adds to the part.
    const uint32_t block = uint32_t(part.blocks.size());
    ArchiveWriter::AddRecordWithChunks(desc, part, kParticleType, effect.name, uint32_t(image.header.size()),
                                       {{0, image.contents}});
    // Replaces the block's bytes with the real header. The block was requested with the header's
    // own size, so its length does not change.
    part.blocks[block].bytes = image.header;
    // The reference ties the header's texture slot to a resource: a texture "smoke" becomes the
    // name "smoke:tex". Without a texture no reference is made and the slot stays empty.
    if (!effect.texture.empty())
        desc.references.push_back({effect.texture + ":tex", desc.mainPart, block, uint32_t(offsetof(ParticleEffectDef, texture))});
}
} // namespace ParticleEffectJson
