// What a game area's extrusion managers hold, for its park log line: mesh entries, instance
// blocks and placed pieces, summed over the managers (each counted once).
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "render/models/ExtrusionManager.h"

#include <cstdint>
#include <unordered_set>

struct ExtrusionParkCounts
{
    uint64_t entries = 0, blocks = 0, pieces = 0;
    std::unordered_set<const ExtrusionManager*> counted;

    void Add(const ExtrusionManager* manager)
    {
        if (!manager || !counted.insert(manager).second)
            return;
        entries += manager->MeshEntries().CountHeld();
        blocks += manager->InstanceBlocks().CountHeld();
        pieces += manager->Instances().CountHeld();
    }
    // "extrusion entries E, blocks B, pieces P"
    fStringA Text() const
    {
        return String::Format("extrusion entries %llu, blocks %llu, pieces %llu", (unsigned long long)entries,
                              (unsigned long long)blocks, (unsigned long long)pieces);
    }
};
