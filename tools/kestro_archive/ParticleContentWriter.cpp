// The stored particle effect layout, written walk-ordered; names follow in one text area whose
// start (less 8 bytes, so no name sits at relative offset 0) is the relocation base.
#include "tools/kestro_archive/ParticleContentWriter.h"

#include <cstring>

namespace
{
using namespace ParticleLayout;

// Key strides padded to 8 bytes so the records after them keep their pointer alignment.
constexpr uint16_t kWriterColliderKeyStride = 48;
// The nine floats the JSON form names for a force key take 36 bytes, and 40 is the next multiple
// of 8.
constexpr uint16_t kWriterForceKeyStride = 40;

// A growing byte image addressed by offsets. Reserve may move the storage, so callers keep offsets
// and never pointers across calls. Name only notes which field wants which text; the texts are
// placed at the end, once all records have their positions.
class ParticleImageBuilder
{
public:
    // Begins with a zeroed directory area, so the first record sits at kDirectoryBytes and all
    // offsets count from the start of that area.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kDirectoryBytes, 0);
    std::string texts = std::string(8, '\0');
    std::vector<std::pair<uint64_t, std::string>> names;  // field offset, text

    // The new bytes are zero, so padding and fields nobody writes are stored as zero.
    uint64_t Reserve(uint64_t n)
    {
        const uint64_t at = bytes.size();
        bytes.resize(at + n, 0);
        return at;
    }
    // Does not grow the image: the range must have been reserved, and sizeof(T) must fit in it.
    template <class T> void Put(uint64_t at, const T& value) { std::memcpy(bytes.data() + at, &value, sizeof(T)); }
    // An empty text is not noted, so its field keeps the zero stored with the record, which no
    // real text can have as its offset.
    void Name(uint64_t fieldAt, const std::string& text)
    {
        if (!text.empty())
            names.emplace_back(fieldAt, text);
    }
};
} // namespace

// Lays the contents out in one pass: emitters and their keys, streams and speed curves, types,
// frames, colour keys, events, colliders, force fields, polygons, then texts. Each directory
// offset is the image size at the moment its section begins, so moving a section means moving its
// offset line with it. The header is kept apart and copied out last, when its sizes and text
// offsets are known.
ParticleEffectImage ParticleContentWriter::Write(const ParticleEffectDesc& desc)
{
    ParticleImageBuilder b;
    ParticleEffectDef header{};
    std::vector<std::pair<uint64_t, std::string>> headerNames;
    ParticleContentsDirectory& dir = header.directory;
    header.sortMode = desc.sortMode;
    header.spaceMode = desc.spaceMode;
    header.prewarmTime = desc.prewarmTime;
    header.emitterCount = uint16_t(desc.emitters.size());
    header.typeCount = uint16_t(desc.types.size());
    dir.emitterCount = header.emitterCount;
    dir.emitterOffset = uint16_t(b.bytes.size());

    const uint64_t emitters = b.Reserve(desc.emitters.size() * kEmitterBytes);
    std::vector<EmitterKeyframe> defaultKeys(2, EmitterKeyframe{});
    defaultKeys[1].time = 1.0f;
    for (size_t e = 0; e < desc.emitters.size(); ++e)
    {
        const ParticleEmitterDesc& em = desc.emitters[e];
        ParticleEmitterDef def = em.def;
        const std::vector<EmitterKeyframe>& keys = em.keys.empty() ? defaultKeys : em.keys;
        // The copied def may hold addresses of this process. Pointers are cleared so that none
        // reaches the image, and the counts come from the lists, whatever def held.
        def.keys = nullptr;
        def.keyCount = uint16_t(keys.size());
        def.keyStride = kEmitterKeyBytes;
        def.streams = nullptr;
        def.effect = nullptr;
        def.name = nullptr;
        def.events = nullptr;
        def.polygon = nullptr;
        def.streamCount = uint32_t(em.streams.size());
        def.eventCount = uint16_t(em.events.size());
        b.Put(emitters + e * kEmitterBytes, def);
        b.Name(emitters + e * kEmitterBytes + offsetof(ParticleEmitterDef, name), em.name);
        // The whole emitter array was reserved first, so the keys of all emitters follow it,
        // grouped in emitter order.
        const uint64_t at = b.Reserve(keys.size() * kEmitterKeyBytes);
        // Copies the vector as one run, which needs the key structure to be exactly
        // kEmitterKeyBytes long.
        std::memcpy(b.bytes.data() + at, keys.data(), keys.size() * kEmitterKeyBytes);
    }
    dir.streamOffset = uint16_t(b.bytes.size());
    std::vector<uint64_t> streamAt;
    // A first pass reserves every stream record and a second fills them, so the records stay
    // adjacent and the curves come after. Emitters with 2 and 1 streams give three records, then
    // three curves in the same order.
    for (const ParticleEmitterDesc& em : desc.emitters)
    {
        const uint64_t first = b.Reserve(em.streams.size() * kStreamBytes);
        for (size_t s = 0; s < em.streams.size(); ++s)
            streamAt.push_back(first + s * kStreamBytes);
    }
    dir.streamCount = uint16_t(streamAt.size());
    // Runs on across emitters, matching the order in which streamAt was filled.
    size_t si = 0;
    for (const ParticleEmitterDesc& em : desc.emitters)
    {
        for (const ParticleStreamDesc& st : em.streams)
        {
            ParticleStreamDef def{};
            def.speedPointCount = uint16_t(st.speedCurve.size());
            def.speedPointStride = kSpeedPointBytes;
            // The type pointer's 8 bytes carry the index of the type in the stored form.
            const uint64_t index = st.typeIndex;
            std::memcpy(&def.type, &index, 8);
            def.spawnWeight = st.spawnWeight;
            b.Put(streamAt[si], def);
            b.Name(streamAt[si] + offsetof(ParticleStreamDef, name), st.name);
            const uint64_t at = b.Reserve(st.speedCurve.size() * kSpeedPointBytes);
            std::memcpy(b.bytes.data() + at, st.speedCurve.data(), st.speedCurve.size() * kSpeedPointBytes);
            ++si;
        }
    }
    dir.typeOffset = uint16_t(b.bytes.size());
    const uint64_t types = b.Reserve(desc.types.size() * kTypeBytes);
    std::vector<ParticleColourKey> defaultColour(1, ParticleColourKey{0.0f, 1.0f, 1.0f, 0.0f, {255, 255, 255, 255}, 0.0f, 0.0f, 0.0f});
    uint16_t keyCount = 0, frameCount = 0;
    for (size_t t = 0; t < desc.types.size(); ++t)
    {
        const ParticleTypeDesc& ty = desc.types[t];
        ParticleTypeDef def = ty.def;
        // The same fallback is applied again where the colour keys are written. If the two
        // differed, firstKey and the counts would no longer fit the stored keys.
        const auto& keys = ty.keys.empty() ? defaultColour : ty.keys;
        def.keys = nullptr;
        def.keyCount = uint16_t(keys.size());
        def.keyStride = kColourKeyBytes;
        def.name = def.modelName = def.deathEffectName = def.impactEffectName = def.trailEffectName = nullptr;
        def.frames = nullptr;
        def.deathEffect = def.impactEffect = def.trailEffect = nullptr;
        // Running totals give each type its place in the shared lists. Types with 2, 0 and 3 keys
        // get firstKey 0, 2 and 3, because the empty one takes the default key; the total is 6.
        def.firstKey = keyCount;
        def.firstFrame = frameCount;
        def.frameCount = uint16_t(ty.frames.size());
        keyCount = uint16_t(keyCount + keys.size());
        frameCount = uint16_t(frameCount + ty.frames.size());
        const uint64_t at = types + t * kTypeBytes;
        b.Put(at, def);
        b.Name(at + offsetof(ParticleTypeDef, name), ty.name);
        b.Name(at + offsetof(ParticleTypeDef, modelName), ty.modelName);
        b.Name(at + offsetof(ParticleTypeDef, deathEffectName), ty.deathEffect);
        b.Name(at + offsetof(ParticleTypeDef, impactEffectName), ty.impactEffect);
        b.Name(at + offsetof(ParticleTypeDef, trailEffectName), ty.trailEffect);
    }
    dir.frameOffset = uint16_t(b.bytes.size());
    dir.frameCount = frameCount;
    // Frames go out in type order, the order firstFrame was counted in.
    for (const ParticleTypeDesc& ty : desc.types)
    {
        for (const ParticleFrameDesc& fr : ty.frames)
        {
            ParticleFrameEntry entry{};
            std::memcpy(entry.uv, fr.uv, sizeof entry.uv);
            entry.time = fr.time;
            entry.ratio = fr.ratio;
            const uint64_t at = b.Reserve(kFrameBytes);
            b.Put(at, entry);
            // The name is noted at the record's own offset, the first field of a frame entry.
            b.Name(at, fr.name);
        }
    }
    dir.keyOffset = uint16_t(b.bytes.size());
    dir.keyCount = keyCount;
    for (const ParticleTypeDesc& ty : desc.types)
    {
        const auto& keys = ty.keys.empty() ? defaultColour : ty.keys;
        const uint64_t at = b.Reserve(keys.size() * kColourKeyBytes);
        std::memcpy(b.bytes.data() + at, keys.data(), keys.size() * kColourKeyBytes);
    }
    // Events have no directory entry; they follow the colour keys directly, in emitter order, with
    // the counts held in the emitters.
    for (size_t e = 0; e < desc.emitters.size(); ++e)
    {
        for (const ParticleEventDesc& ev : desc.emitters[e].events)
        {
            const uint64_t at = b.Reserve(kEventBytes);
            EmitterEvent entry{nullptr, ev.time, ev.value};
            b.Put(at, entry);
            b.Name(at, ev.name);
        }
    }
    // Writes one list of tracks as all its records followed by all its keys, in list order. The
    // flag picks the record size, the structure and which key list of the description is used.
    auto tracks = [&](const std::vector<ParticleTrackDesc>& list, bool colliders, uint16_t& count, uint16_t& offset) {
        count = uint16_t(list.size());
        offset = uint16_t(b.bytes.size());
        const uint64_t first = b.Reserve(list.size() * (colliders ? kColliderBytes : kForceFieldBytes));
        for (size_t i = 0; i < list.size(); ++i)
        {
            const ParticleTrackDesc& tr = list[i];
            const uint64_t at = first + i * (colliders ? kColliderBytes : kForceFieldBytes);
            if (colliders)
            {
                ParticleColliderDef def{};
                def.keyCount = uint16_t(tr.colliderKeys.size());
                def.keyStride = kWriterColliderKeyStride;
                def.kind = tr.kind;
                def.typeMask = tr.typeMask;
                def.duration = tr.duration;
                def.loop = tr.loop ? 1 : 0;
                b.Put(at, def);
            }
            else
            {
                ParticleForceFieldDef def{};
                def.keyCount = uint16_t(tr.forceKeys.size());
                def.keyStride = kWriterForceKeyStride;
                def.kind = tr.kind;
                def.innerRadius = tr.innerRadius;
                def.outerRadius = tr.outerRadius;
                def.maximumForce = tr.maximumForce;
                def.duration = tr.duration;
                def.loop = tr.loop ? 1 : 0;
                b.Put(at, def);
            }
            // The collider's name offset serves both kinds of record, so the two structures must
            // keep that field at the same place.
            b.Name(at + offsetof(ParticleColliderDef, name), tr.name);
        }
        for (const ParticleTrackDesc& tr : list)
        {
            // Keys are put one by one because the stride can exceed the key's size; the reserve
            // leaves the difference zero.
            if (colliders)
                for (const ParticleColliderKey& key : tr.colliderKeys)
                    b.Put(b.Reserve(kWriterColliderKeyStride), key);
            else
                for (const ParticleForceFieldKey& key : tr.forceKeys)
                    b.Put(b.Reserve(kWriterForceKeyStride), key);
        }
    };
    tracks(desc.colliders, true, dir.colliderCount, dir.colliderOffset);
    tracks(desc.forceFields, false, dir.forceFieldCount, dir.forceFieldOffset);

    ParticleEffectImage image;
    std::vector<const ParticlePolygonDesc*> polygons;
    // Only emitters of shape 12 have a polygon record; a polygon given to any other shape is not
    // stored. The pointers refer into desc, which does not change during the call.
    for (const ParticleEmitterDesc& em : desc.emitters)
        if (em.def.shapeType == 12)
            polygons.push_back(&em.polygon);
    dir.polygonCount = uint16_t(polygons.size());
    image.polygonOffset = b.Reserve(polygons.size() * kPolygonBytes);
    uint16_t vertices = 0, triangles = 0;
    for (size_t i = 0; i < polygons.size(); ++i)
    {
        EmitterPolygon record{};
        // The record holds its counts in 8 bits, so a polygon may have at most 255 of each kind.
        record.vertexCount = uint8_t(polygons[i]->vertices.size());
        record.triangleCount = uint8_t(polygons[i]->triangles.size());
        record.edgeCount = uint8_t(polygons[i]->edges.size());
        b.Put(image.polygonOffset + i * kPolygonBytes, record);
        vertices = uint16_t(vertices + record.vertexCount);
        triangles = uint16_t(triangles + record.triangleCount);
    }
    dir.polygonVertexEntries = vertices;
    dir.polygonTriangleEntries = triangles;
    // Entries are grouped by kind, not by polygon: the vertices of all polygons, then all
    // triangles, then all edges, each in polygon order.
    for (const ParticlePolygonDesc* p : polygons)
        for (const EmitterPolygonVertex& v : p->vertices)
            b.Put(b.Reserve(kPolygonEntryBytes), v);
    for (const ParticlePolygonDesc* p : polygons)
        for (const EmitterPolygonTriangle& t : p->triangles)
            b.Put(b.Reserve(kPolygonEntryBytes), t);
    for (const ParticlePolygonDesc* p : polygons)
        for (const EmitterPolygonEdge& t : p->edges)
            b.Put(b.Reserve(kPolygonEntryBytes), t);

    // Texts: the relocation base sits 8 bytes before the first, so none has relative offset 0.
    const uint64_t textStart = b.bytes.size();
    // With textStart at 1000, a first text "smoke" lands at 1008 and takes 6 bytes with its
    // closing zero, so the next one starts at 1014. Their relative offsets are 8 and 14.
    auto addText = [&](const std::string& text) {
        const uint64_t at = b.bytes.size() + (b.bytes.size() == textStart ? 8 : 0);
        b.bytes.resize(at + text.size() + 1, 0);
        std::memcpy(b.bytes.data() + at, text.data(), text.size());
        return at;
    };
    header.relocationBase = uint32_t(textStart);
    for (const auto& [field, text] : b.names)
    {
        const uint64_t rel = addText(text) - textStart;
        // Overwrites the zero pointer in the record with the 8-byte distance from the relocation
        // base.
        b.Put(field, rel);
    }
    // The header lies outside the image, so its text fields cannot go through Name and are filled
    // here directly. An empty text stores 0.
    auto headerText = [&](const char*& field, const std::string& text) {
        uint64_t rel = text.empty() ? 0 : addText(text) - textStart;
        std::memcpy(&field, &rel, 8);
    };
    headerText(header.name, desc.name);
    headerText(header.material0, desc.material0);
    headerText(header.material1, desc.material1);
    headerText(header.material2, desc.material2);
    // Rounds up to a multiple of 8, for example 1014 to 1016. It must come before the resource
    // size is taken, which counts the padding.
    b.bytes.resize((b.bytes.size() + 7) & ~uint64_t(7), 0);
    header.resourceSize = uint32_t(kHeaderBytes + b.bytes.size());
    image.header.resize(kHeaderBytes);
    std::memcpy(image.header.data(), &header, kHeaderBytes);
    image.contents = std::move(b.bytes);
    return image;
}

// The stream keeps its default type index 0, which is the single type added below. Neither the
// type's colour keys nor the stream's curve is set, so Write's white key and the description's
// flat curve are used.
ParticleEffectDesc ParticleContentWriter::SimpleEffect(const char* name)
{
    ParticleEffectDesc desc;
    desc.name = name;
    ParticleEmitterDesc emitter;
    emitter.def.emits = 1;
    EmitterKeyframe k0{}, k1{};
    // Both keys carry the same rate, so it is constant from time 0 to 1.
    k0.rate = k1.rate = 10.0f;
    k1.time = 1.0f;
    emitter.keys = {k0, k1};
    emitter.streams.push_back(ParticleStreamDesc{});
    desc.emitters.push_back(emitter);
    ParticleTypeDesc type;
    type.def.lifetimeMin = type.def.lifetimeMax = 1.0f;
    type.def.enabled = 1;
    desc.types.push_back(type);
    return desc;
}
