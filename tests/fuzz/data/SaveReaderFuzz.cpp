// Drives the tagged save value reader over arbitrary bytes. The first byte gives the length of
// an operation script (up to 32 bytes) that picks the reads in turn; the rest is the save data.
// The reads cover both entity-id sections (version 2 and later, and the older version 1).
#include "FuzzEngineMemory.h"
#include "data/serialisation/SerialisationReader.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cstddef>
#include <cstdint>

namespace
{
class CountingEntities : public Serialisation::EntityIDSource
{
public:
    // The counter rises before it is returned, so the ids run 1, 2, 3 and so on, starting above 0.
    EntityID CreateEntity() override { return ++next; }
    EntityID next = 0;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The remainder keeps the length between 0 and 32: a first byte of 40 gives a script of 7
    // operations.
    size_t scriptLength = data[0] % 33;
    // The whole script must be present. This also keeps the payload size below from wrapping
    // around; a payload of zero bytes is still accepted.
    if (size < 1 + scriptLength)
        return 0;
    const uint8_t* script = data + 1;
    const uint8_t* payload = data + 1 + scriptLength;
    size_t payloadSize = size - 1 - scriptLength;

    fArray<fStringA> narrow;
    fArray<fStringW> wide;
    // One entry is present from the start, so a string reference can find something before
    // operation 11 has read a table.
    narrow.PushBack(fStringA("table entry"));
    // The struct points at the two arrays that operations 11 and 12 fill, so the arrays must
    // outlive the reader's use of them.
    Serialisation::LoadedStringTables tables{&narrow, &wide};
    Serialisation::LoadedEntityIDs ids;
    CountingEntities entities;
    Serialisation::BinaryReader reader(payload, payloadSize);
    reader.SetStringTables(&tables);
    reader.SetEntityIDs(&ids);

    // The step limit ends runs whose operations use up no data, such as a script byte of 9, which
    // skips 9 >> 4 = 0 bytes.
    for (size_t step = 0; step < 256 && reader.HasMore(); ++step)
    {
        // A script shorter than the run starts again from its first byte. With no script the step
        // number is the operation, which goes through all 17 cases in turn.
        uint8_t op = scriptLength ? script[step % scriptLength] : uint8_t(step);
        uint64_t n = 0;
        fStringA s;
        fStringW w;
        fTransformQ t;
        switch (op % 17)
        {
        case 0: reader.ReadInt(); break;
        case 1: reader.ReadUInt(32); break;
        case 2: reader.ReadFloat(); break;
        case 3:
            // The volatile reads touch each returned byte, so a pointer or length reaching outside
            // the data shows up under a sanitizer.
            if (const char* text = reader.ReadString(n))
                for (uint64_t i = 0; i < n; ++i)
                    (void)*(volatile const char*)(text + i);
            break;
        case 4: reader.ReadWString(w); break;
        case 5: reader.ReadStringRef(s); break;
        case 6: reader.ReadWStringRef(w); break;
        case 7: reader.ExpectTag("QuMrWoSa"); break;
        case 8: reader.ExpectEnd(); break;
        // The high four bits of the operation byte are the count: 60 selects this case (60 % 17 =
        // 9) and skips 3 bytes.
        case 9: reader.Skip(op >> 4); break;
        case 10:
            if (const uint8_t* bytes = reader.ReadBytes(op >> 4))
                for (uint64_t i = 0; i < uint64_t(op >> 4); ++i)
                    (void)*(volatile const uint8_t*)(bytes + i);
            break;
        case 11: reader.ReadStringTable(narrow); break;
        case 12: reader.ReadWStringTable(wide); break;
        case 13:
            reader.ReadEntityIDTable(entities);
            // Adding i makes the eight lookups use different indices even when the reads return
            // the same number.
            for (uint32_t i = 0; i < 8; ++i)
                (void)ids.LoadEntityID(reader.ReadUInt(32) + i);
            break;
        case 14: reader.ReadTransformQ(t); break;
        case 15: reader.BeginFile("SAVEFILE"); break;
        default:
            reader.ReadEntityIDTableV1(entities);
            for (uint32_t i = 0; i < 8; ++i)
                (void)ids.LoadEntityID(reader.ReadUInt(32) + i);
            break;
        }
    }
    return 0;
}
