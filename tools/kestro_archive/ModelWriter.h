// ModelWriter: "ModelPhysics" resources for the project's own content and tests. A model is read from a
// mesh text ("v x y z" vertex lines and "f a b c" triangle lines with 1-based vertex numbers, '#'
// comments) and packed as a physics description of one body with one triangle-mesh shape, its
// records and arrays in blocks joined by pointer fix-ups.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ModelWriter
{
struct Mesh
{
    std::vector<float> vertices;      // x, y, z each
    std::vector<uint16_t> triangles;  // three 0-based vertex indices each
};

// False with a message naming the line for a malformed line, a vertex number out of range or more
// vertices than 16-bit indices reach.
bool ParseMesh(const std::string& text, Mesh& out, std::string& error);
// Adds the entry "name" of type "ModelPhysics" to desc, its blocks, link and fix-ups to part; returns the
// entry's index.
uint32_t AddModel(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                  const Mesh& mesh);
} // namespace ModelWriter
