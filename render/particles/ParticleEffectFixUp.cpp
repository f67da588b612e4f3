// Two walks over the contents in the stored order: the first only checks, the second writes. Both
// run the same code, so every position the writing walk touches was checked by the first.
#include "render/particles/ParticleEffectFixUp.h"

#include "kestro/src/core/strings/fStringA.h"
#include "render/particles/ParticleEffectDef.h"

#include <cstring>

namespace
{
using namespace ParticleLayout;

// Moves a cursor through the contents block in stored order and ties each table, key block and
// text to the record that refers to it. Run() takes the relocation base and the directory, then
// Emitters(), Types(), Attachments() for colliders and for force fields, and Polygons() each start
// where the step before left the cursor, so their order is the storage order. They also share the
// offsets of the emitter and type tables, which later steps go back to. m_apply alone decides
// whether a checked position is also written. The cursor is not reset, so an object serves one
// Run().
class ParticleFixUpWalk
{
public:
    ParticleFixUpWalk(ParticleEffectDef* header, uint8_t* contents, uint64_t length, bool apply, fStringA* error)
        : m_header(header), m_contents(contents), m_length(length), m_apply(apply), m_error(error)
    {
    }

    bool Run();

private:
    // Returns false so that a check can end in one return statement; a and b are the numbers that
    // disagreed, such as a stored offset and the cursor. The walk stops at the first failure, so
    // error is written at most once.
    bool Fail(const char* what, uint64_t a = 0, uint64_t b = 0)
    {
        if (m_error)
            *m_error = String::Format("%s (%llu, %llu)", what, (unsigned long long)a,
                                      (unsigned long long)b);
        return false;
    }
    // A table of count records of bytes each at the cursor; records that hold pointers need 8-byte
    // alignment, the others the 4 of their floats.
    bool Table(uint64_t count, uint64_t bytes, uint64_t align, const char* what)
    {
        // The test is on the offset, which stands for the address only because Run() insists on
        // contents aligned to 8. The cursor skips no padding, so a key block that ends 4 past a
        // multiple of 8 makes the next 8-aligned table fail, even one with count 0.
        if (m_cursor % align != 0)
            return Fail(what, m_cursor, align);
        // The cursor starts inside the contents and moves only after a check like this one, so the
        // subtraction cannot wrap. Counts and sizes come from small fields, so the 64-bit product
        // cannot wrap either.
        if (count * bytes > m_length - m_cursor)
            return Fail(what, m_cursor, count * bytes);
        return true;
    }
    // Checks nothing itself: the range must have passed Table() or an equal test before the result
    // is read.
    template <class T> T* At(uint64_t offset) { return reinterpret_cast<T*>(m_contents + offset); }
    // A stored relative pointer: 0 is none, else an offset from the relocation base to a text that
    // ends inside the contents.
    bool Relative(const char** field, const char* what)
    {
        // The pointer field still holds a 64-bit offset here, so its bytes are copied out as a
        // number. With a base of 256, a stored 32 means the text at contents + 288.
        uint64_t value;
        std::memcpy(&value, field, 8);
        if (value == 0)
            return true;
        // Run() has already refused a base past the end, so the subtraction cannot wrap. memchr
        // looks for the terminator only in the bytes that remain, so a reader of the text stops
        // inside the block.
        if (value >= m_length - m_base || !std::memchr(m_contents + m_base + value, 0, m_length - m_base - value))
            return Fail(what, value, m_length);
        if (m_apply)
            *field = reinterpret_cast<const char*>(m_contents + m_base + value);
        return true;
    }
    // A key block of count × stride bytes whose records are at least minBytes long.
    bool KeyBlock(uint16_t count, uint16_t stride, uint64_t minBytes, const char* what)
    {
        // An empty list passes with any stride and takes no bytes. The stride may be larger than
        // the record, so readers must step by the stored stride and not by sizeof; a multiple of 4
        // keeps the floats of each record aligned.
        if (count != 0 && (stride < minBytes || stride % 4 != 0))
            return Fail(what, count, stride);
        return Table(count, stride, 4, what);
    }
    // The last time of a key list read by "first key whose time is not below t": it must reach 1,
    // and the list needs two keys to bracket t.
    bool EndsAtOne(const uint8_t* keys, uint16_t count, uint16_t stride, const char* what)
    {
        if (count < 2)
            return Fail(what, count, 2);
        float last;
        std::memcpy(&last, keys + uint64_t(count - 1) * stride, 4);
        // Written as a negated >= so that a NaN time is refused too. A list ending at 0.98 would
        // leave a search for t = 0.99 without a key to stop on.
        if (!(last >= 1.0f))
            return Fail(what, count, 1);
        return true;
    }
    bool Directory(uint64_t stored, const char* what)
    {
        // Tables may neither overlap nor leave a gap: the stored offset has to equal the place the
        // cursor has reached. The emitter table must therefore start at 64. Directory offsets are
        // 16-bit, so a table checked this way has to start below 65536.
        if (stored != m_cursor)
            return Fail(what, stored, m_cursor);
        return true;
    }
    template <class T> void Point(T*& field, uint64_t offset)
    {
        // Does nothing in the checking walk, so callers need no test of m_apply around it.
        if (m_apply)
            field = At<T>(offset);
    }

    bool Emitters();
    bool Types();
    bool Attachments(uint16_t count, uint16_t offset, uint64_t recordBytes, uint64_t keyBytes, bool needsKey, const char* what);
    bool Polygons();

    ParticleEffectDef* m_header;
    uint8_t* m_contents;
    uint64_t m_length;
    bool m_apply;
    fStringA* m_error;
    ParticleContentsDirectory m_dir{};
    // Held here because the writing walk zeroes the header's field before the first text is
    // resolved.
    uint64_t m_base = 0;
    uint64_t m_cursor = kDirectoryBytes;
    uint64_t m_emitters = 0;
    uint64_t m_types = 0;
};

bool ParticleFixUpWalk::Run()
{
    // The length test keeps the cursor's start at 64 inside the block and covers the directory
    // copy below.
    if (m_length < kDirectoryBytes || reinterpret_cast<uintptr_t>(m_contents) % 8 != 0)
        return Fail("contents shorter than the directory or misaligned", m_length);
    m_base = m_header->relocationBase;
    if (m_base > m_length)
        return Fail("relocation base past the contents", m_base, m_length);
    std::memcpy(&m_dir, &m_header->directory, kDirectoryBytes);
    if (m_apply)
    {
        // The field shares its bytes with the simple-effect cache, so zero also clears
        // simpleKnown; a base left here could be taken for a cached answer.
        m_header->relocationBase = 0;
        // Keys(), Frames(), Colliders() and ForceFields() add their directory offsets to this
        // pointer.
        m_header->contents = m_contents;
        std::memcpy(m_contents, &m_dir, kDirectoryBytes);
    }
    if (!Relative(&m_header->name, "effect name") || !Relative(&m_header->material1, "material name 1") ||
        !Relative(&m_header->material2, "material name 2") || !Relative(&m_header->material0, "material name 0"))
        return false;
    // The chain runs the steps in storage order and stops at the first refusal. Types() goes back
    // to the emitter table that Emitters() found, and Polygons() needs both the emitter and the
    // type table.
    return Emitters() && Types() && Attachments(m_dir.colliderCount, m_dir.colliderOffset, kColliderBytes, kColliderKeyBytes, true, "collider") &&
           Attachments(m_dir.forceFieldCount, m_dir.forceFieldOffset, kForceFieldBytes, kForceFieldKeyBytes, false, "force field") &&
           Polygons();
}

bool ParticleFixUpWalk::Emitters()
{
    const uint16_t count = m_header->emitterCount;
    if (m_dir.emitterCount != count)
        return Fail("directory emitter count differs from the header", m_dir.emitterCount, count);
    if (!Directory(m_dir.emitterOffset, "emitter offset") || !Table(count, kEmitterBytes, 8, "emitter definitions"))
        return false;
    m_emitters = m_cursor;
    Point(m_header->emitters, m_emitters);
    // Three emitters take 312 bytes after the 64 of the directory, so the first key block starts
    // at 376; two keys of 88 bytes there put the second emitter's block at 552.
    m_cursor += count * kEmitterBytes;
    ParticleEmitterDef* emitters = At<ParticleEmitterDef>(m_emitters);
    for (uint16_t e = 0; e < count; ++e)
    {
        ParticleEmitterDef& def = emitters[e];
        // KeyBlock() has to come first: it proves that the keys lie inside the contents before
        // EndsAtOne() reads the last of them.
        if (!KeyBlock(def.keyCount, def.keyStride, kEmitterKeyBytes, "emitter keyframes") ||
            !EndsAtOne(m_contents + m_cursor, def.keyCount, def.keyStride, "emitter keyframe list") ||
            !Relative(&def.name, "emitter name"))
            return false;
        Point(def.keys, m_cursor);
        if (m_apply)
            def.effect = m_header;
        m_cursor += uint64_t(def.keyCount) * def.keyStride;
    }
    if (!Directory(m_dir.streamOffset, "stream offset"))
        return false;
    uint64_t streams = 0;
    for (uint16_t e = 0; e < count; ++e)
    {
        ParticleEmitterDef& def = emitters[e];
        // The limit holds for the whole effect and not per emitter: 20 streams and then 12 pass,
        // 20 and then 13 are refused.
        if (def.streamCount > kMaxStreams || streams + def.streamCount > kMaxStreams)
            return Fail("more streams than an effect holds", streams + def.streamCount, kMaxStreams);
        if (!Table(def.streamCount, kStreamBytes, 8, "stream definitions"))
            return false;
        Point(def.streams, m_cursor);
        m_cursor += def.streamCount * kStreamBytes;
        streams += def.streamCount;
    }
    if (streams != m_dir.streamCount)
        return Fail("directory stream count differs from the emitters'", m_dir.streamCount, streams);
    // The emitters' stream tables were laid end to end from this offset, so they read as one
    // array. s runs on across emitters: when the first emitter owns two streams, the second
    // emitter's first stream is entry 2.
    ParticleStreamDef* streamDefs = At<ParticleStreamDef>(m_dir.streamOffset);
    uint32_t s = 0;
    for (uint16_t e = 0; e < count; ++e)
    {
        for (uint32_t i = 0; i < emitters[e].streamCount; ++i, ++s)
        {
            ParticleStreamDef& def = streamDefs[s];
            if (!KeyBlock(def.speedPointCount, def.speedPointStride, kSpeedPointBytes, "speed curve") ||
                !EndsAtOne(m_contents + m_cursor, def.speedPointCount, def.speedPointStride, "speed curve list") ||
                !Relative(&def.name, "stream name"))
                return false;
            Point(def.speedCurve, m_cursor);
            if (m_apply)
                def.emitter = &emitters[e];
            m_cursor += uint64_t(def.speedPointCount) * def.speedPointStride;
        }
    }
    return true;
}

bool ParticleFixUpWalk::Types()
{
    const uint16_t count = m_header->typeCount;
    if (!Directory(m_dir.typeOffset, "type offset") || !Table(count, kTypeBytes, 8, "type definitions"))
        return false;
    m_types = m_cursor;
    Point(m_header->types, m_types);
    m_cursor += count * kTypeBytes;
    ParticleTypeDef* types = At<ParticleTypeDef>(m_types);
    uint64_t frames = 0;
    uint64_t keys = 0;
    for (uint16_t k = 0; k < count; ++k)
    {
        ParticleTypeDef& def = types[k];
        // Unlike the other key lists, this stride must equal the record size exactly, since Keys()
        // hands the table out as a plain array of ParticleColourKey.
        if (def.keyCount == 0 || def.keyStride != kColourKeyBytes)
            return Fail("type without colour keys or with another key size", def.keyCount, def.keyStride);
        // A firstKey of 6 with 3 keys needs a key table of at least 9. firstKey and firstFrame are
        // only range-checked; the pointers set further down follow the order of the types instead.
        if (uint64_t(def.firstKey) + def.keyCount > m_dir.keyCount)
            return Fail("type keys past the key table", def.firstKey, def.keyCount);
        if (uint64_t(def.firstFrame) + def.frameCount > m_dir.frameCount)
            return Fail("type frames past the frame table", def.firstFrame, def.frameCount);
        if (!Relative(&def.name, "type name") || !Relative(&def.modelName, "model name") ||
            !Relative(&def.deathEffectName, "death effect name") || !Relative(&def.impactEffectName, "impact effect name") ||
            !Relative(&def.trailEffectName, "trail effect name"))
            return false;
        if (m_apply)
        {
            // Taken from the place in the table, so the stored value does not matter.
            def.ownIndex = k;
            // These slots have names but no target inside the contents, so their stored bytes must
            // not survive to be read as pointers.
            def.deathEffect = def.impactEffect = def.trailEffect = nullptr;
        }
        frames += def.frameCount;
        keys += def.keyCount;
    }
    // The loops below hand out frames and keys by adding up the types' counts, so the sums have to
    // match the table sizes that the directory gives.
    if (frames != m_dir.frameCount || keys != m_dir.keyCount)
        return Fail("directory frame or key count differs from the types'", frames, keys);
    if (!Directory(m_dir.frameOffset, "frame offset"))
        return false;
    for (uint16_t k = 0; k < count; ++k)
    {
        ParticleTypeDef& def = types[k];
        if (!Table(def.frameCount, kFrameBytes, 8, "frame entries"))
            return false;
        // A type without frames still gets a pointer, to the place where the next type's frames
        // begin, so frameCount has to be tested before the pointer is read.
        Point(def.frames, m_cursor);
        ParticleFrameEntry* entries = At<ParticleFrameEntry>(m_cursor);
        for (uint16_t f = 0; f < def.frameCount; ++f)
            if (!Relative(&entries[f].name, "frame name"))
                return false;
        m_cursor += uint64_t(def.frameCount) * kFrameBytes;
    }
    if (!Directory(m_dir.keyOffset, "key offset"))
        return false;
    for (uint16_t k = 0; k < count; ++k)
    {
        ParticleTypeDef& def = types[k];
        if (!KeyBlock(def.keyCount, def.keyStride, kColourKeyBytes, "colour keys"))
            return false;
        Point(def.keys, m_cursor);
        m_cursor += uint64_t(def.keyCount) * def.keyStride;
    }
    // Events are stored behind the colour keys, which is why this part of the emitters is walked
    // here and not in Emitters().
    ParticleEmitterDef* emitters = At<ParticleEmitterDef>(m_emitters);
    for (uint16_t e = 0; e < m_header->emitterCount; ++e)
    {
        ParticleEmitterDef& def = emitters[e];
        // Pointer slots the walk gives no target are cleared, whatever the stored bytes held.
        if (m_apply)
        {
            def.events = nullptr;
            // Polygons() fills this in again for shape-12 emitters, so the clearing has to come
            // before that step.
            def.polygon = nullptr;
        }
        if (def.eventCount == 0)
            continue;
        if (!Table(def.eventCount, kEventBytes, 8, "emitter events"))
            return false;
        Point(def.events, m_cursor);
        EmitterEvent* events = At<EmitterEvent>(m_cursor);
        for (uint16_t i = 0; i < def.eventCount; ++i)
            if (!Relative(&events[i].name, "event name"))
                return false;
        m_cursor += uint64_t(def.eventCount) * kEventBytes;
    }
    return true;
}

// Colliders and force fields: the records, then each one's key block in the same order.
bool ParticleFixUpWalk::Attachments(uint16_t count, uint16_t offset, uint64_t recordBytes, uint64_t keyBytes, bool needsKey, const char* what)
{
    // An effect without colliders or force fields still has to store the offset that the cursor
    // has reached.
    if (!Directory(offset, what) || !Table(count, recordBytes, 8, what))
        return false;
    const uint64_t first = m_cursor;
    m_cursor += count * recordBytes;
    for (uint16_t i = 0; i < count; ++i)
    {
        // Colliders and force fields share the head {keys, count, stride, name}.
        ParticleColliderDef& def = *At<ParticleColliderDef>(first + i * recordBytes);
        // A collider starts from its first key; a force field without two keys only keeps its time.
        if (needsKey && def.keyCount == 0)
            return Fail("collider without keys", i);
        if (!Relative(&def.name, what) || !KeyBlock(def.keyCount, def.keyStride, keyBytes, what))
            return false;
        Point(def.keys, m_cursor);
        m_cursor += uint64_t(def.keyCount) * def.keyStride;
    }
    return true;
}

bool ParticleFixUpWalk::Polygons()
{
    // The directory holds no offset for this table; it starts right where the last force field's
    // keys end.
    const uint16_t records = m_dir.polygonCount;
    if (!Table(records, kPolygonBytes, 8, "polygon records"))
        return false;
    const uint64_t first = m_cursor;
    m_cursor += records * kPolygonBytes;
    // Three arrays of 8-byte entries follow the records: vertices, triangles, edges. With 10
    // vertex and 6 triangle entries, the triangles start 80 bytes and the edges 128 bytes after
    // the first vertex. The directory does not count the edges, so they are bounded by the end of
    // the contents.
    const uint64_t vertexArray = m_cursor;
    const uint64_t triangleArray = vertexArray + uint64_t(m_dir.polygonVertexEntries) * kPolygonEntryBytes;
    const uint64_t edgeArray = triangleArray + uint64_t(m_dir.polygonTriangleEntries) * kPolygonEntryBytes;
    // The edge array starts last, so this also proves that the other two arrays lie inside, and it
    // keeps m_length - edgeArray below from wrapping.
    if (edgeArray > m_length)
        return Fail("polygon arrays past the contents", edgeArray, m_length);
    uint64_t vertices = 0, triangles = 0, edges = 0;
    uint16_t taken = 0;
    ParticleEmitterDef* emitters = At<ParticleEmitterDef>(m_emitters);
    for (uint16_t e = 0; e < m_header->emitterCount; ++e)
    {
        ParticleEmitterDef& def = emitters[e];
        if (def.shapeType != 12)
            continue;
        if (taken == records)
            return Fail("more shape-12 emitters than polygon records", taken + 1, records);
        // Records name no emitter: the first shape-12 emitter takes the first record, the next one
        // the second, and so on.
        EmitterPolygon& polygon = *At<EmitterPolygon>(first + taken * kPolygonBytes);
        ++taken;
        if (vertices + polygon.vertexCount > m_dir.polygonVertexEntries || triangles + polygon.triangleCount > m_dir.polygonTriangleEntries ||
            (edges + polygon.edgeCount) * kPolygonEntryBytes > m_length - edgeArray)
            return Fail("polygon record past its arrays", e, taken);
        // Indices count from the polygon's own first vertex and not from the start of the shared
        // array: with a vertexCount of 4, only 0 to 3 pass.
        const auto* tri = At<const EmitterPolygonTriangle>(triangleArray + triangles * kPolygonEntryBytes);
        for (uint8_t t = 0; t < polygon.triangleCount; ++t)
            for (uint16_t index : tri[t].index)
                if (index >= polygon.vertexCount)
                    return Fail("polygon triangle index past its vertices", index, polygon.vertexCount);
        const auto* edge = At<const EmitterPolygonEdge>(edgeArray + edges * kPolygonEntryBytes);
        for (uint8_t t = 0; t < polygon.edgeCount; ++t)
            for (uint16_t index : edge[t].index)
                if (index >= polygon.vertexCount)
                    return Fail("polygon edge index past its vertices", index, polygon.vertexCount);
        if (m_apply)
        {
            def.polygon = &polygon;
            // The running totals mark where this polygon's share begins. After a first polygon
            // with 5 vertices and 3 triangles, the second one's vertices start 40 bytes into their
            // array and its triangles 24 bytes into theirs.
            polygon.vertices = At<const EmitterPolygonVertex>(vertexArray + vertices * kPolygonEntryBytes);
            polygon.triangles = tri;
            polygon.edges = edge;
        }
        vertices += polygon.vertexCount;
        triangles += polygon.triangleCount;
        edges += polygon.edgeCount;
    }
    // The streams' type indices become pointers last.
    ParticleStreamDef* streams = At<ParticleStreamDef>(m_dir.streamOffset);
    for (uint16_t s = 0; s < m_dir.streamCount; ++s)
    {
        uint64_t index;
        // All 64 bits of the slot are compared, so a value with high bits set is refused and not
        // cut down to a valid index. Index 2 becomes the address 432 bytes past the first type.
        std::memcpy(&index, &streams[s].type, 8);
        if (index >= m_header->typeCount)
            return Fail("stream type index past the types", index, m_header->typeCount);
        if (m_apply)
            streams[s].type = At<ParticleTypeDef>(m_types) + index;
    }
    return true;
}
} // namespace

bool ParticleEffectFixUp(ParticleEffectDef* header, uint8_t* contents, uint64_t length, fStringA* error)
{
    if (!ParticleFixUpWalk(header, contents, length, false, error).Run())
        return false;
    // Needs a new walk object, since the cursor and the base belong to one pass. Afterwards the
    // fields hold pointers, so the same header and contents must not be passed in again: the
    // pointers would be read as offsets.
    return ParticleFixUpWalk(header, contents, length, true, nullptr).Run();
}
