// The Text resource type and its sizing.
#include "kestro/src/core/resource/TextResourceType.h"

#include <cstring>
#include <new>

// Keeps one heap-allocated type object behind s_instance and works out a text record's size from
// its 16-bit header alone, without reading the characters.
TextResourceType* TextResourceType::s_instance = nullptr;

TextResourceType::TextResourceType() : ResourceTypeDesc("VELK", "Text", 1, fStringA("txt")) {}

void TextResourceType::Register()
{
    if (s_instance)
        return;
    s_instance = new (std::nothrow) TextResourceType();
}

void TextResourceType::Unregister()
{
    TextResourceType* t = s_instance;
    s_instance = nullptr;
    delete t;
}

bool TextResourceType::GetDataSizes(uint64_t& gpuBytes, uint64_t& cpuBytes, const void* data)
{
    // Copied rather than dereferenced, so data needs no alignment. A header of 0x8005 means 5
    // two-byte characters: 5 x 2 + 2 = 12 bytes.
    uint16_t header;
    std::memcpy(&header, data, sizeof(header));
    const uint64_t characters = header & 0x7FFFu;
    const uint64_t characterSize = (header & 0x8000u) ? 2 : 1;
    gpuBytes = 0;
    cpuBytes = characters * characterSize + 2;
    return true;
}
