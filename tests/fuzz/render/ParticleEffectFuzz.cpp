// A particle resource made from arbitrary bytes: the first 160 are the header, the rest the
// contents block. A resource the load check accepts is then read through every pointer it fixed
// (names, keys, frames, events, tracks, polygons, stream types), so a check that lets an offset
// past the block shows as an AddressSanitizer report. A refused one must be left unchanged.
// Built with KESTRO_FUZZ_SEED_WRITER it writes effects of the project's particle writer as seeds.
#include "FuzzSeeds.h"

#include "tools/kestro_archive/ParticleContentWriter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef KESTRO_FUZZ_SEED_WRITER
#include "render/particles/ParticleEffectFixUp.h"

namespace
{
// The load check works on copies of the header and contents, and its answer picks the test that
// follows. After acceptance, ReadLoaded follows the record's counts, strides and pointers largely
// as they stand, so a value the check should have refused causes a bad read at the point of use.
// After refusal, both copies are compared with the untouched input. The values read are added to
// this volatile sum, which keeps the compiler from dropping the reads.
volatile uint32_t g_particleFuzzSink;

// The strlen call reads up to the terminator, so a name with no terminator inside the block runs
// on past its end. Null means there is no name and is skipped.
void TouchText(const char* text)
{
    if (text)
        g_particleFuzzSink = g_particleFuzzSink + uint32_t(std::strlen(text));
}

// There is no null test: a count of 0 reads nothing, and a null pointer with any other count
// faults.
void TouchBytes(const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += b[i];
    g_particleFuzzSink = g_particleFuzzSink + sum;
}

void ReadLoaded(ParticleEffectDef& fx)
{
    TouchText(fx.name);
    TouchText(fx.material0);
    TouchText(fx.material1);
    TouchText(fx.material2);
    for (uint16_t e = 0; e < fx.emitterCount; ++e)
    {
        const ParticleEmitterDef& em = fx.emitters[e];
        TouchText(em.name);
        // The stride comes from the data, so the check has to cover count times stride: 3 keys
        // with a stride of 32 read 96 bytes.
        TouchBytes(em.keys, size_t(em.keyCount) * em.keyStride);
        for (uint16_t i = 0; i < em.eventCount; ++i)
            TouchText(em.events[i].name);
        for (uint32_t s = 0; s < em.streamCount; ++s)
        {
            const ParticleStreamDef& st = em.streams[s];
            TouchText(st.name);
            TouchBytes(st.speedCurve, size_t(st.speedPointCount) * st.speedPointStride);
            // Used without a null test, as every stream of an accepted resource must have a type.
            TouchBytes(st.type, sizeof(ParticleTypeDef));
            // Reaches the type's keys and frames through the effect's shared arrays, by first
            // index and count. The loop over the types further down reaches them through each
            // type's own pointers, so both routes must be valid.
            TouchBytes(fx.Keys() + st.type->firstKey, sizeof(ParticleColourKey) * st.type->keyCount);
            TouchBytes(fx.Frames() + st.type->firstFrame, sizeof(ParticleFrameEntry) * st.type->frameCount);
        }
        // The polygon is optional, and null skips it.
        if (const EmitterPolygon* p = em.polygon)
        {
            TouchBytes(p->vertices, p->vertexCount * 8u);
            // Each index of a triangle or an edge is followed to its 8-byte vertex. With 3
            // vertices an index of 3 would read bytes 24 to 31, just past the array.
            for (uint8_t t = 0; t < p->triangleCount; ++t)
                for (uint16_t i : p->triangles[t].index)
                    TouchBytes(&p->vertices[i], 8);
            for (uint8_t t = 0; t < p->edgeCount; ++t)
                for (uint16_t i : p->edges[t].index)
                    TouchBytes(&p->vertices[i], 8);
        }
    }
    for (uint16_t t = 0; t < fx.typeCount; ++t)
    {
        const ParticleTypeDef& ty = fx.types[t];
        TouchText(ty.name);
        TouchText(ty.modelName);
        TouchText(ty.deathEffectName);
        TouchText(ty.impactEffectName);
        TouchText(ty.trailEffectName);
        TouchBytes(ty.keys, size_t(ty.keyCount) * ty.keyStride);
        for (uint16_t f = 0; f < ty.frameCount; ++f)
            TouchText(ty.frames[f].name);
    }
    // The counts for these tracks come from the directory, not from the fields beside the emitters
    // and types.
    for (uint16_t c = 0; c < fx.directory.colliderCount; ++c)
        TouchBytes(fx.Colliders()[c].keys, size_t(fx.Colliders()[c].keyCount) * fx.Colliders()[c].keyStride);
    for (uint16_t c = 0; c < fx.directory.forceFieldCount; ++c)
        TouchBytes(fx.ForceFields()[c].keys, size_t(fx.ForceFields()[c].keyCount) * fx.ForceFields()[c].keyStride);
    // Called to have it run on the loaded data; the answer is added to the sum only so that it is
    // used.
    g_particleFuzzSink = g_particleFuzzSink + (fx.IsSimple() ? 1u : 0u);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(ParticleEffectDef))
        return 0;
    ParticleEffectDef header;
    std::memcpy(&header, data, sizeof header);
    const size_t length = size - sizeof header;
    // An exact-length block, so ASan sees the first byte past it.
    uint8_t* contents = static_cast<uint8_t*>(std::aligned_alloc(64, (length + 63) & ~size_t(63)));
    std::memcpy(contents, data + sizeof header, length);
    // The input itself is never written to, so comparing both parts with it reveals a refusal that
    // came after some offset had already been changed into a pointer.
    if (ParticleEffectFixUp(&header, contents, length, nullptr))
        ReadLoaded(header);
    else if (std::memcmp(&header, data, sizeof header) != 0 || std::memcmp(contents, data + sizeof header, length) != 0)
        std::abort();
    std::free(contents);
    return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    ParticleEffectDesc full = ParticleContentWriter::SimpleEffect("seed");
    full.emitters[0].def.shapeType = 12;
    // One triangle and one edge over three corners lead a seed into the polygon reads; the indices
    // must stay below 3.
    full.emitters[0].polygon.vertices = {{0, 0}, {1, 0}, {0, 1}};
    full.emitters[0].polygon.triangles = {{{0, 1, 2}, 0}};
    full.emitters[0].polygon.edges = {{{0, 1}, 0}};
    full.emitters[0].events.push_back({"burst", 0.5f, 1.0f});
    full.types[0].trailEffect = "trail";
    full.types[0].frames = {{"a", {0, 0, 1, 1}, 0, 1}, {"b", {0, 0, 1, 1}, 0.5f, 1}};
    ParticleTrackDesc collider;
    // Two keys with default values, so that the track has more than one key to step over.
    collider.colliderKeys = {{}, {}};
    full.colliders.push_back(collider);
    ParticleTrackDesc field;
    field.forceKeys = {{}};
    full.forceFields.push_back(field);
    std::vector<std::vector<uint8_t>> seeds;
    // Writes the plain effect beside the full one. The header comes first with the contents
    // directly after it, so the header image must be exactly sizeof(ParticleEffectDef) long for
    // the input to be split at the right byte.
    for (const ParticleEffectDesc& desc : {ParticleContentWriter::SimpleEffect("simple"), full})
    {
        const ParticleEffectImage image = ParticleContentWriter::Write(desc);
        std::vector<uint8_t> bytes = image.header;
        bytes.insert(bytes.end(), image.contents.begin(), image.contents.end());
        seeds.push_back(bytes);
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif
