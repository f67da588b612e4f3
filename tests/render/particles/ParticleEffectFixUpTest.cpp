// The particle resource's load check and fix-up: writer images land at every offset, damaged
// ones are refused without a byte changed, and the simple-effect test.
#include "render/particles/ParticleEffectDef.h"
#include "tests/render/particles/ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Builds the description that most tests here start from. It holds two emitters with two and one
// streams, two types with one and two keys, both texture frames on the second type, a collider
// with two keys and a force field with one. The pointer sums in the landing test and the chosen
// values in the damage table rest on these counts, so changing one here means working those
// through again.
ParticleEffectDesc FullEffect()
{
    ParticleEffectDesc desc = ParticleContentWriter::SimpleEffect("fountain");
    desc.material0 = "AlphaParticleStandard";
    desc.emitters[0].name = "jet";
    desc.emitters[0].def.shapeType = 12;
    desc.emitters[0].polygon.vertices = {{0, 0}, {1, 0}, {0, 1}};
    desc.emitters[0].polygon.triangles = {{{0, 1, 2}, 0}};
    desc.emitters[0].polygon.edges = {{{0, 1}, 0}, {{1, 2}, 0}};
    // The leading 1 is a type index. It names the spray type, which is only appended further down,
    // so the index has no target until the description is complete.
    desc.emitters[0].streams.push_back(ParticleStreamDesc{1, 2.0f, "mist", {{0, 2, 3, 0}, {0.5f, 4, 5, 0}, {1, 6, 7, 0}}});
    desc.emitters[0].events.push_back({"splash", 0.5f, 3.0f});
    // The copy is taken after the first emitter is filled in, so the name, event and second stream
    // have to be taken off again below.
    ParticleEmitterDesc second = desc.emitters[0];
    // The copied polygon lists stay in the description, but with a shape other than 12 this
    // emitter gets no polygon record in the image.
    second.def.shapeType = 4;
    second.name.clear();
    second.events.clear();
    second.streams.resize(1);
    desc.emitters.push_back(second);
    ParticleTypeDesc spray = desc.types[0];
    spray.name = "spray";
    spray.trailEffect = "sparks_trail";
    // These two keys replace the one copied from the first type, which makes three keys in the
    // whole table: index 0 for the first type, 1 and 2 for spray.
    spray.keys = {{0, 1, 2, 0, {1, 2, 3, 4}, 0, 0, 0}, {1, 3, 4, 0, {5, 6, 7, 8}, 0, 0, 0}};
    spray.frames = {{"a", {0, 0, 0.5f, 1}, 0, 1}, {"b", {0.5f, 0, 1, 1}, 0.5f, 1}};
    desc.types.push_back(spray);
    ParticleTrackDesc collider;
    collider.kind = 1;
    collider.colliderKeys = {{0, {1, 2, 3}, {4, 5, 6}, {0, 0, 0, 1}}, {1, {7, 8, 9}, {4, 5, 6}, {0, 0, 0, 1}}};
    desc.colliders.push_back(collider);
    ParticleTrackDesc field;
    field.kind = 0;
    field.forceKeys = {{0, {1, 1, 1}, {0, 1, 0}, {-2, -2}}};
    desc.forceFields.push_back(field);
    return desc;
}

TEST(ParticleEffectFixUp, FullEffectLandsAtEveryOffset)
{
    const ParticleEffectImage image = ParticleContentWriter::Write(FullEffect());
    LoadedParticleEffect fx;
    LoadParticleImage(fx, image);
    // An assert rather than an expectation, because the lines below read through pointers that
    // exist only after a successful load.
    ASSERT_TRUE(fx.ok) << fx.error.CStr();
    uint8_t* contents = fx.contents.get();
    EXPECT_EQ(fx->contents, contents);
    EXPECT_EQ(fx->relocationBase, 0u);
    // The contents begin with the same 64-byte directory that the header carries, and the emitters
    // follow straight after it.
    EXPECT_EQ(std::memcmp(contents, &fx->directory, 64), 0);
    EXPECT_STREQ(fx->name, "fountain");
    EXPECT_STREQ(fx->material0, "AlphaParticleStandard");
    EXPECT_EQ(fx->material1, nullptr);
    ASSERT_EQ(reinterpret_cast<uint8_t*>(fx->emitters), contents + 64);
    const ParticleEmitterDef& e0 = fx->emitters[0];
    const ParticleEmitterDef& e1 = fx->emitters[1];
    EXPECT_EQ(e0.effect, &fx.header);
    EXPECT_STREQ(e0.name, "jet");
    EXPECT_EQ(e1.name, nullptr);
    // The keyframes of both emitters share one array behind the emitter records: 64 bytes of
    // directory and 2 records of 104 put its start at byte 272.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(e0.keys), contents + 64 + 2 * 104);
    EXPECT_EQ(e1.keys, e0.keys + 2);
    EXPECT_FLOAT_EQ(e0.keys[0].rate, 10.0f);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(e0.streams), contents + fx->directory.streamOffset);
    // Streams are packed the same way, in emitter order: the first emitter owns streams 0 and 1,
    // so the second starts at stream 2.
    EXPECT_EQ(e1.streams, e0.streams + 2);
    EXPECT_EQ(e0.streams[1].emitter, &e0);
    EXPECT_EQ(e1.streams[0].emitter, &e1);
    EXPECT_STREQ(e0.streams[1].name, "mist");
    EXPECT_EQ(e0.streams[1].speedPointCount, 3);
    EXPECT_FLOAT_EQ(e0.streams[1].speedCurve[1].maximum, 5.0f);
    // In the image this slot stores a type index; the load turns it into a pointer into the
    // effect's own type array.
    EXPECT_EQ(e0.streams[0].type, &fx->types[0]);
    EXPECT_EQ(e0.streams[1].type, &fx->types[1]);
    EXPECT_EQ(fx->types[1].ownIndex, 1);
    EXPECT_STREQ(fx->types[1].name, "spray");
    EXPECT_STREQ(fx->types[1].trailEffectName, "sparks_trail");
    EXPECT_EQ(fx->types[1].deathEffectName, nullptr);
    // The first type has no frames, so spray's two begin at the very start of the frame table.
    EXPECT_EQ(fx->types[1].frames, fx->Frames());
    EXPECT_STREQ(fx->types[1].frames[1].name, "b");
    EXPECT_FLOAT_EQ(fx->types[1].frames[1].uv[0], 0.5f);
    EXPECT_EQ(fx->types[0].keys, fx->Keys());
    EXPECT_EQ(fx->types[1].keys, fx->Keys() + 1);
    EXPECT_EQ(fx->types[1].keys[1].colour[3], 8);
    ASSERT_NE(e0.events, nullptr);
    EXPECT_STREQ(e0.events[0].name, "splash");
    EXPECT_FLOAT_EQ(e0.events[0].value, 3.0f);
    EXPECT_EQ(e1.events, nullptr);
    const ParticleColliderDef& collider = fx->Colliders()[0];
    // Collider keys are reached by bytes, not by element: one stride past the start lies the
    // second key, whose position is 7, 8, 9.
    EXPECT_FLOAT_EQ(reinterpret_cast<const ParticleColliderKey*>(collider.keys + collider.keyStride)->position[2], 9.0f);
    const ParticleForceFieldDef& field = fx->ForceFields()[0];
    EXPECT_FLOAT_EQ(reinterpret_cast<const ParticleForceFieldKey*>(field.keys)->strength[0], -2.0f);
    // Only the shape-12 emitter takes the record; its arrays start where the records end.
    ASSERT_NE(e0.polygon, nullptr);
    EXPECT_EQ(e1.polygon, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(e0.polygon), contents + image.polygonOffset);
    // With a single record of 32 bytes the vertices begin 32 bytes after the polygon offset; a
    // second record would push them back by another 32.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(e0.polygon->vertices), contents + image.polygonOffset + 32);
    EXPECT_FLOAT_EQ(e0.polygon->vertices[2].y, 1.0f);
    EXPECT_EQ(e0.polygon->triangles[0].index[2], 2);
    EXPECT_EQ(e0.polygon->edges[1].index[0], 1);
}

TEST(ParticleEffectFixUp, ArraysAdvanceByEachPolygonsOwnCounts)
{
    ParticleEffectDesc desc = FullEffect();
    desc.emitters[1].def.shapeType = 12;
    desc.emitters[1].polygon.vertices = {{5, 5}, {6, 5}, {6, 6}, {5, 6}};
    desc.emitters[1].polygon.triangles = {{{0, 1, 2}, 0}, {{0, 2, 3}, 0}};
    desc.emitters[1].polygon.edges = {{{3, 0}, 0}};
    LoadedParticleEffect fx;
    LoadParticleImage(fx, ParticleContentWriter::Write(desc));
    ASSERT_TRUE(fx.ok) << fx.error.CStr();
    const EmitterPolygon* p0 = fx->emitters[0].polygon;
    const EmitterPolygon* p1 = fx->emitters[1].polygon;
    // The records lie side by side, followed by the vertices of all polygons, then the triangles,
    // then the edges. The second polygon therefore starts 3 vertices, 1 triangle and 2 edges into
    // those arrays, which are the first polygon's counts and not its own 4, 2 and 1.
    EXPECT_EQ(p1, p0 + 1);
    EXPECT_EQ(p1->vertices, p0->vertices + 3);
    EXPECT_EQ(p1->triangles, p0->triangles + 1);
    EXPECT_EQ(p1->edges, p0->edges + 2);
    EXPECT_FLOAT_EQ(p1->vertices[3].x, 5.0f);
    // Indices count from the polygon's own first vertex, so the stored 3 stays 3 and is not
    // shifted by the 3 vertices ahead of it.
    EXPECT_EQ(p1->edges[0].index[0], 3);
}

TEST(ParticleEffectFixUp, PointerSlotsWithoutTargetsAreCleared)
{
    ParticleEffectImage image = ParticleContentWriter::Write(FullEffect());
    // Emitter 1 has no events and another shape: its stored slots may hold anything.
    std::memset(image.contents.data() + 64 + 104 + offsetof(ParticleEmitterDef, events), 0xfd, 16);
    LoadedParticleEffect fx;
    LoadParticleImage(fx, image);
    ASSERT_TRUE(fx.ok) << fx.error.CStr();
    EXPECT_EQ(fx->emitters[1].events, nullptr);
    EXPECT_EQ(fx->emitters[1].polygon, nullptr);
    // The clearing goes emitter by emitter: the one that does have a record keeps its pointer.
    EXPECT_NE(fx->emitters[0].polygon, nullptr);
}

// A stored name offset of zero means no name. It has to load as null and not as a pointer to the
// start of the contents.
TEST(ParticleEffectFixUp, AllRelativePointersZeroLoadAsNullNames)
{
    ParticleEffectDesc desc = ParticleContentWriter::SimpleEffect("");
    LoadedParticleEffect fx;
    LoadParticleImage(fx, ParticleContentWriter::Write(desc));
    ASSERT_TRUE(fx.ok) << fx.error.CStr();
    EXPECT_EQ(fx->name, nullptr);
    EXPECT_EQ(fx->emitters[0].name, nullptr);
    EXPECT_EQ(fx->types[0].modelName, nullptr);
    EXPECT_EQ(fx->types[0].trailEffectName, nullptr);
}

// Views the bytes at an offset as a T, so that a test can damage one field of a written image. The
// caller keeps the whole T inside the vector, and the reference lasts only until the vector
// reallocates.
template <class T> T& FieldAt(std::vector<uint8_t>& bytes, uint64_t offset) { return *reinterpret_cast<T*>(bytes.data() + offset); }

TEST(ParticleEffectFixUp, DamagedResourcesAreRefusedUntouched)
{
    using Damage = std::function<void(ParticleEffectImage&, uint64_t& length)>;
    auto header = [](ParticleEffectImage& im) -> ParticleEffectDef& { return *reinterpret_cast<ParticleEffectDef*>(im.header.data()); };
    // Skips the 64-byte directory, then 104 bytes an emitter, so emitter 1 starts at byte 168.
    auto emitter = [](ParticleEffectImage& im, int e) -> ParticleEmitterDef& {
        return FieldAt<ParticleEmitterDef>(im.contents, 64 + e * 104);
    };
    // The index runs through the streams of all emitters: 0 and 1 belong to the first, 2 to the
    // second. The offset is read from the image's own header, so a case that moved it first would
    // land elsewhere.
    auto stream = [&](ParticleEffectImage& im, int s) -> ParticleStreamDef& {
        return FieldAt<ParticleStreamDef>(im.contents, header(im).directory.streamOffset + s * 48);
    };
    auto type = [&](ParticleEffectImage& im, int t) -> ParticleTypeDef& {
        return FieldAt<ParticleTypeDef>(im.contents, header(im).directory.typeOffset + t * 216);
    };
    auto polygon = [](ParticleEffectImage& im) -> EmitterPolygon& { return FieldAt<EmitterPolygon>(im.contents, im.polygonOffset); };
    // Several cases go just one step too far. A first key of 2 asks for keys 2 and 3 of a
    // three-key table, and a first frame of 1 asks for frames 1 and 2 of two. A speed curve cut to
    // 2 points ends at 0.5, though its last point must lie at 1.
    const struct
    {
        const char* name;
        // The length is passed by reference so that a case can announce shorter contents while the
        // bytes themselves stay as written.
        Damage damage;
    } cases[] = {
        {"contents cut short", [](ParticleEffectImage&, uint64_t& length) { length -= 8; }},
        {"contents shorter than the directory", [](ParticleEffectImage&, uint64_t& length) { length = 40; }},
        {"relocation base past the end", [&](ParticleEffectImage& im, uint64_t&) { header(im).relocationBase = 1u << 30; }},
        {"effect name past the end", [&](ParticleEffectImage& im, uint64_t&) { std::memset(&header(im).name, 0x7f, 4); }},
        {"emitter keyframes past the end", [&](ParticleEffectImage& im, uint64_t&) { emitter(im, 0).keyCount = 60000; }},
        {"emitter keyframe stride below a keyframe", [&](ParticleEffectImage& im, uint64_t&) { emitter(im, 1).keyStride = 40; }},
        {"emitter keyframes ending below 1", [&](ParticleEffectImage& im, uint64_t&) { emitter(im, 1).keyCount = 1; }},
        {"speed curve past the end", [&](ParticleEffectImage& im, uint64_t&) { stream(im, 1).speedPointCount = 9000; }},
        {"speed curve ending below 1", [&](ParticleEffectImage& im, uint64_t&) { stream(im, 1).speedPointCount = 2; }},
        {"stream count × stride past the end", [&](ParticleEffectImage& im, uint64_t&) { emitter(im, 1).streamCount = 30; }},
        {"stream type index past the types", [&](ParticleEffectImage& im, uint64_t&) {
             // There are two types, so 2 is the lowest index out of range. It is copied in as raw
             // bytes because the field is declared as a pointer.
             const uint64_t index = 2;
             std::memcpy(&stream(im, 2).type, &index, 8);
         }},
        {"type count past the end", [&](ParticleEffectImage& im, uint64_t&) { header(im).typeCount = 400; }},
        {"keyless type", [&](ParticleEffectImage& im, uint64_t&) { type(im, 0).keyCount = 0; }},
        {"type keys past the key table", [&](ParticleEffectImage& im, uint64_t&) { type(im, 1).firstKey = 2; }},
        {"type frames past the frame table", [&](ParticleEffectImage& im, uint64_t&) { type(im, 1).firstFrame = 1; }},
        {"directory type offset off the walk", [&](ParticleEffectImage& im, uint64_t&) { header(im).directory.typeOffset += 8; }},
        {"directory emitter count off the header", [&](ParticleEffectImage& im, uint64_t&) { header(im).directory.emitterCount = 1; }},
        {"directory stream count off the walk", [&](ParticleEffectImage& im, uint64_t&) { header(im).directory.streamCount = 4; }},
        {"event count past the end", [&](ParticleEffectImage& im, uint64_t&) { emitter(im, 0).eventCount = 5000; }},
        {"collider without keys", [&](ParticleEffectImage& im, uint64_t&) {
             FieldAt<ParticleColliderDef>(im.contents, header(im).directory.colliderOffset).keyCount = 0;
         }},
        {"no polygon record for a shape-12 emitter", [&](ParticleEffectImage& im, uint64_t&) { emitter(im, 1).shapeType = 12; }},
        {"polygon vertices past their array", [&](ParticleEffectImage& im, uint64_t&) { polygon(im).vertexCount = 4; }},
        {"polygon edges past the end", [&](ParticleEffectImage& im, uint64_t&) { polygon(im).edgeCount = 250; }},
        {"polygon triangle index past its vertices", [&](ParticleEffectImage& im, uint64_t&) {
             // Past the 32-byte record and 3 vertices of 8 bytes lies the first triangle. Its
             // polygon has vertices 0 to 2, so 3 is the first index to be refused.
             FieldAt<EmitterPolygonTriangle>(im.contents, im.polygonOffset + 32 + 3 * 8).index[1] = 3;
         }},
        {"polygon edge index past its vertices", [&](ParticleEffectImage& im, uint64_t&) {
             // The 4 * 8 passes the three vertices and the one triangle, and the last 8 passes the
             // first edge, so the second edge takes the bad index.
             FieldAt<EmitterPolygonEdge>(im.contents, im.polygonOffset + 32 + 4 * 8 + 8).index[1] = 7;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so that one case's damage cannot be what gets the next one
        // refused.
        ParticleEffectImage image = ParticleContentWriter::Write(FullEffect());
        uint64_t length = image.contents.size();
        c.damage(image, length);
        LoadedParticleEffect fx;
        LoadParticleImage(fx, image, length);
        EXPECT_FALSE(fx.ok);
        EXPECT_FALSE(fx.error.IsEmpty());
        // The comparison is with the damaged image, not a sound one: a refusal must leave all 160
        // header bytes as they were handed over, so no pointer may be fixed up before the checks
        // are through.
        EXPECT_EQ(std::memcmp(&fx.header, image.header.data(), 160), 0);
        // Compares the full image size even where the case announced a shorter length, which also
        // shows that the bytes beyond that length were left alone.
        EXPECT_EQ(std::memcmp(fx.contents.get(), image.contents.data(), image.contents.size()), 0);
    }
}

// The limit applies to the effect's total, not to one emitter: 20 + 20 = 40 streams are refused,
// while 20 + 12 = 32 still load.
TEST(ParticleEffectFixUp, MoreThanThirtyTwoStreamsAreRefused)
{
    ParticleEffectDesc desc = ParticleContentWriter::SimpleEffect("many");
    desc.emitters[0].streams.resize(20);
    desc.emitters.push_back(desc.emitters[0]);
    LoadedParticleEffect fx;
    LoadParticleImage(fx, ParticleContentWriter::Write(desc));
    EXPECT_FALSE(fx.ok);
    desc.emitters[1].streams.resize(12);
    // Loads into the same object again, so a refused load must not keep a later one from
    // succeeding.
    LoadParticleImage(fx, ParticleContentWriter::Write(desc));
    EXPECT_TRUE(fx.ok) << fx.error.CStr();
}

// The first case leaves the description alone and must count as simple. The others each add one
// feature to that same base, so a false answer can come from that feature alone.
TEST(ParticleEffectDef, SimpleTestNamesEveryFullFeature)
{
    const struct
    {
        const char* name;
        std::function<void(ParticleEffectDesc&)> change;
        bool simple;
    } cases[] = {
        {"emitters, streams and sprite types", [](ParticleEffectDesc&) {}, true},
        {"one emitter event", [](ParticleEffectDesc& d) { d.emitters[0].events.push_back({"e", 0, 0}); }, false},
        {"only a trail effect name", [](ParticleEffectDesc& d) { d.types[0].trailEffect = "trail"; }, false},
        {"a death effect name", [](ParticleEffectDesc& d) { d.types[0].deathEffect = "pop"; }, false},
        {"a collision mode", [](ParticleEffectDesc& d) { d.types[0].def.collisionMode = 2; }, false},
        {"keep the initial colour", [](ParticleEffectDesc& d) { d.types[0].def.keepColour = 1; }, false},
        {"local space", [](ParticleEffectDesc& d) { d.spaceMode = 2; }, false},
        {"prewarm", [](ParticleEffectDesc& d) { d.prewarmTime = 0.5f; }, false},
        {"a collider", [](ParticleEffectDesc& d) { d.colliders.push_back({1, ~0u, 0, 0, 0, 1, false, "", {{}}, {}}); }, false},
        {"a force field", [](ParticleEffectDesc& d) { d.forceFields.push_back({}); }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleEffectDesc desc = ParticleContentWriter::SimpleEffect("s");
        c.change(desc);
        // A new object for each case keeps an answer cached for one effect from being read for the
        // next.
        LoadedParticleEffect fx;
        LoadParticleImage(fx, ParticleContentWriter::Write(desc));
        ASSERT_TRUE(fx.ok) << fx.error.CStr();
        EXPECT_EQ(fx->IsSimple(), c.simple);
        // The answer is cached: a later change to the definition is not seen.
        fx->spaceMode = 1;
        // This takes away the mode 2 that the collision case was refused for, and its answer must
        // still be false. The expectation above has to run before these writes, since it is the
        // one that checks the loaded definition.
        fx->types[0].collisionMode = 0;
        EXPECT_EQ(fx->IsSimple(), c.simple);
    }
}
} // namespace
