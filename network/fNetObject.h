// fNetObject: the process-wide object registries (id to object) that live from the shell's system
// start to its shutdown. Ids count up from 18 and are never reused while the process runs; the
// registries are changed only on the thread that creates and destroys the interface objects.
#pragma once

#include <cstdint>

class fNetObject
{
public:
    static constexpr uint32_t kFirstObjectId = 18;

    // Creates both maps and sets the next id to 18. False without memory (nothing is kept).
    static bool CreateRegistries();
    // Empties and frees both maps; when a successful socket-layer start was recorded, stops the
    // socket layer and clears the record.
    static void DestroyRegistries();
    static bool RegistriesExist();
    // The shell records here that its socket-layer start succeeded.
    static void RecordNetCoreStarted();

    // The next id for the object (0 when the registries do not exist or have no memory).
    static uint32_t RegisterObject(void* object);
    static bool UnregisterObject(uint32_t id);
    static void* FindObject(uint32_t id);
    static uint64_t ObjectCount();
};
