// Tagged save values written and read through Serialisation::BinaryWriter/BinaryReader over a
// memory stream, against msgpack-c packing into its growable buffer and unpacking the same values.
// One paired-ratio line per direction (peer time / our time; above 1 = ours faster); the encoded
// sizes are reported beside.
#include "common/PairedRatio.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/files/fMemoryStream.h"

#include <benchmark/benchmark.h>
#include <msgpack.h>

#include <cstdio>
#include <random>
#include <vector>

namespace
{
// Builds one fixed set of int and float pairs, encodes it with both libraries and decodes it
// again, timing each direction on its own. The first encodings are made outside the timing, and
// they feed the cross-check, the size report and the read pair. Writers and readers must keep the
// same order, an int and then its float.
constexpr size_t kValues = 1 << 18;

// A save client's mix: mostly small counts and ids, some large values and floats.
struct Values
{
    std::vector<int32_t> ints;
    std::vector<float> floats;
    Values()
    {
        std::mt19937 rng(7);
        for (size_t i = 0; i < kValues; ++i)
        {
            uint32_t r = rng();
            // One draw feeds both lists. r = 12 gives int 12 and float 12.0, while r = 5 gives int
            // 5 - 100 = -95 and float 0.05. A multiple of 4 keeps all its 32 bits, so it can be
            // large or negative.
            ints.push_back(r % 4 == 0 ? int32_t(r) : int32_t(r % 3000) - 100);
            floats.push_back(r % 3 == 0 ? float(r % 100) : float(r % 100000) * 0.01f);
        }
    }
};

void WriteOurs(const Values& v, fMemoryStream& stream)
{
    stream.Clear();
    Serialisation::BinaryWriter w(&stream);
    for (size_t i = 0; i < kValues; ++i)
    {
        w.WriteInt(v.ints[i]);
        w.WriteFloat(v.floats[i]);
    }
}

void WritePeer(const Values& v, msgpack_sbuffer& buffer)
{
    // Only the size is reset. The memory stays allocated, so later rounds do not pay for growing
    // the buffer again.
    buffer.size = 0;
    msgpack_packer pk;
    msgpack_packer_init(&pk, &buffer, msgpack_sbuffer_write);
    for (size_t i = 0; i < kValues; ++i)
    {
        msgpack_pack_int32(&pk, v.ints[i]);
        msgpack_pack_float(&pk, v.floats[i]);
    }
}

double ReadOurs(fMemoryStream& stream)
{
    double sum = 0;
    Serialisation::BinaryReader r(stream.GetData(), stream.GetSize());
    for (size_t i = 0; i < kValues; ++i)
    {
        sum += r.ReadInt();
        sum += r.ReadFloat();
    }
    return sum;
}

double ReadPeer(const msgpack_sbuffer& buffer)
{
    double sum = 0;
    msgpack_unpacked value;
    msgpack_unpacked_init(&value);
    size_t at = 0;
    for (size_t i = 0; i < kValues; ++i)
    {
        msgpack_unpack_next(&value, buffer.data, buffer.size, &at);
        // msgpack stores the sign in the type: -95 arrives as a negative integer in i64, 5 as a
        // positive one in u64.
        sum += value.data.type == MSGPACK_OBJECT_NEGATIVE_INTEGER ? double(value.data.via.i64) : double(value.data.via.u64);
        msgpack_unpack_next(&value, buffer.data, buffer.size, &at);
        sum += value.data.via.f64;
    }
    msgpack_unpacked_destroy(&value);
    return sum;
}

KESTRO_BENCH_GROUP(TaggedValues)
{
    static const Values values;
    fMemoryStream stream;
    msgpack_sbuffer buffer;
    msgpack_sbuffer_init(&buffer);
    WriteOurs(values, stream);
    WritePeer(values, buffer);
    // Exact equality of doubles works here because both sides add the same values in the same
    // order and so round alike.
    Bench::Check(ReadOurs(stream) == ReadPeer(buffer), "tagged values and msgpack read back different values");
    std::printf("tagged values: %.2f MB tagged, %.2f MB msgpack for %zu ints and floats\n",
                double(stream.GetSize()) / (1 << 20), double(buffer.size) / (1 << 20), kValues);
    Bench::Pair(
        "tagged values write vs msgpack-c", 1.0, [&] { return Bench::Time([&] { WriteOurs(values, stream); }); },
        [&] { return Bench::Time([&] { WritePeer(values, buffer); }); });
    double sum = 0;
    Bench::Pair(
        "tagged values read vs msgpack-c", 1.0, [&] { return Bench::Time([&] { sum += ReadOurs(stream); }); },
        [&] { return Bench::Time([&] { sum += ReadPeer(buffer); }); });
    // Using the sum keeps the compiler from dropping the timed reads as dead code.
    benchmark::DoNotOptimize(sum);
    msgpack_sbuffer_destroy(&buffer);
}
} // namespace
