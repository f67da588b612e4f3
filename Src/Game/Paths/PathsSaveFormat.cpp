// "Paths" save writing and checked reading.
#include "Src/Game/Paths/PathsSaveFormat.h"

#include "Src/Game/Paths/PathSystem.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"

namespace Game::PathsLib
{
namespace
{
// Every value of the stream takes at least one byte: a reader with nothing left cannot hold it.
bool PathsSaveHasValue(Serialisation::Reader& r)
{
    return r.HasMore();
}

// The connection map as part indices (versions 15 and later). Entries of parts that were not
// gathered are left out (they cannot be named by index), and a link to such a part is written as
// an open end. Entries go in index order, so the same network always writes the same bytes.
void WriteConnectionSection(Serialisation::Writer& writer, const PathSystem& s, const fArray<PathPartRef>& gathered,
                            const PathPartSaveIndex& indices)
{
    std::vector<const PathConnectionEntry*> entries;
    for (uint64_t i = 0; i < gathered.Count(); ++i)
    {
        auto it = s.Connections().find(gathered[i].Get());
        if (it != s.Connections().end())
            entries.push_back(&it->second);
    }
    writer.WriteUInt(uint32_t(entries.size()), 32);
    for (const PathConnectionEntry* e : entries)
    {
        writer.WriteUInt(uint32_t(*indices.Find(e->part.Get())), 32);
        writer.WriteUInt(uint32_t(e->ends.size()), 32);
        for (const PathPartRef& c : e->ends)
        {
            const uint64_t* index = c ? indices.Find(c.Get()) : nullptr;
            writer.WriteUInt(index ? uint32_t(*index + 1) : 0u, 32);
        }
    }
}
} // namespace

void WritePathsSave(Serialisation::Writer& writer, const PathSystem* system, uint64_t joinValue, uint32_t version,
                    const PathPartWriterTable* kinds)
{
    if (!system)
        return;
    fArray<PathPartRef> gathered;
    PathPartSaveIndex indices;
    for (const PathPartRef& p : system->CommittedParts())
        p->GatherForSave(gathered, indices);

    writer.WriteUInt(uint32_t(gathered.Count()), 32);
    for (uint64_t i = 0; i < gathered.Count(); ++i)
    {
        const PathPartRef& p = gathered[i];
        writer.WriteInt(system->IsCommitted(p.Get()) ? PathSavedPart_Committed : PathSavedPart_Needed);
        writer.WriteUInt(uint32_t(p->PartType()), 32);
        const uint32_t kind = uint32_t(p->PartType());
        PathPartKindWriter old = kinds && version != kPathsSaveVersion && kind < 3 ? kinds->writers[kind] : nullptr;
        if (old)
            old(writer, *p, indices, version);
        else
            p->Serialise(writer, indices);
    }
    if (version >= 15)
        WriteConnectionSection(writer, *system, gathered, indices);
    writer.WriteUInt(uint32_t(joinValue >> 32), 32);
    writer.WriteUInt(uint32_t(joinValue), 32);
}

bool ReadPathsSave(Serialisation::Reader& reader, uint32_t version, const PathPartReaderTable& kinds,
                   const PathPartBuilder& builder, PathsLoadedNetwork& out)
{
    out = PathsLoadedNetwork();
    if (version < kPathsSaveOldestVersion || version > kPathsSaveVersion)
        return false;
    PathsLoadedNetwork net;
    auto fail = [&out]() {
        out = PathsLoadedNetwork();
        return false;
    };
    if (!PathsSaveHasValue(reader))
        return fail();
    // Nothing is reserved from the count: a part needs bytes, so the loop ends with the data.
    const uint32_t count = reader.ReadUInt(32);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!PathsSaveHasValue(reader))
            return fail();
        const int32_t role = reader.ReadInt();
        if (!PathsSaveHasValue(reader))
            return fail();
        const uint32_t kind = reader.ReadUInt(32);
        // An unknown kind cannot be stepped over: the rest of the stream would be read out of step.
        if (kind > uint32_t(PathPartType_JoinPart) || !kinds.readers[kind] || !PathsSaveHasValue(reader))
            return fail();
        PathPartRef part = kinds.readers[kind](reader, net.loaded, version, builder);
        if (!part || int32_t(kind) != part->PartType())
            return fail();
        net.loaded.push_back(part);
        if (role == PathSavedPart_Committed)
            net.committed.push_back(part);
    }
    if (version >= 15)
    {
        if (!PathsSaveHasValue(reader))
            return fail();
        const uint32_t entries = reader.ReadUInt(32);
        for (uint32_t e = 0; e < entries; ++e)
        {
            if (!PathsSaveHasValue(reader))
                return fail();
            const uint32_t index = reader.ReadUInt(32);
            if (index >= net.loaded.size() || !PathsSaveHasValue(reader))
                return fail();
            const PathPartRef& part = net.loaded[index];
            const uint32_t ends = reader.ReadUInt(32);
            if (ends != part->NumEnds())
                return fail();
            PathConnectionEntry entry;
            entry.part = part;
            entry.ends.resize(ends);
            for (uint32_t k = 0; k < ends; ++k)
            {
                if (!PathsSaveHasValue(reader))
                    return fail();
                const uint32_t link = reader.ReadUInt(32);
                if (link > net.loaded.size())
                    return fail();
                if (link)
                    entry.ends[k] = net.loaded[link - 1];
            }
            net.connections[part.Get()] = std::move(entry);
        }
    }
    if (!PathsSaveHasValue(reader))
        return fail();
    const uint32_t high = reader.ReadUInt(32);
    if (!PathsSaveHasValue(reader))
        return fail();
    const uint32_t low = reader.ReadUInt(32);
    // The last value is the one a cut stream loses: it must have read.
    if (reader.HasFailed())
        return fail();
    net.joinValue = uint64_t(high) << 32 | low;
    out = std::move(net);
    return true;
}
} // namespace Game::PathsLib
