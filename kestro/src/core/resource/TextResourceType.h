// The "Text" resource type (category "VELK", version 1, extension "txt"): one object reached
// through one global pointer. Text data is a packed record: a 16-bit header (bits 0-14 the
// character count, bit 15 set for 16-bit characters) followed by the characters.
#pragma once

#include "kestro/src/core/resource/ResourceTypeDesc.h"

class TextResourceType : public ResourceTypeDesc
{
public:
    // Creates the type once; later calls do nothing. Null pointer when memory ran out.
    static void Register();
    // Destroys the type (engine shutdown); the next Register creates it again.
    static void Unregister();
    static TextResourceType* Get() { return s_instance; }

    // GPU bytes 0, CPU bytes the record's size: characters x character size + the header.
    bool GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data) override;

private:
    TextResourceType();
    static TextResourceType* s_instance;
};
