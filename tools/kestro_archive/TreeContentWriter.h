// Trees for archives: species texts compiled into tree resources ("SpeedTree", "srt": the tree
// resource's head, a kit tree file and the name) and LOD profile resources ("stlodprofile").
#pragma once

#include "render/trees/kit/TreeKitWriter.h"
#include "tools/kestro_archive/ArchiveWriter.h"

#include <string>
#include <vector>

namespace TreeContentWriter
{
// A species text: one "key value" pair a line ('#' starts a comment). Keys: height, trunkRadius,
// crownBase, crownRadius, crownTaper, branches, leafCards, leafCardSize, seed, windFrequency,
// windAmplitude, levels (lengths in feet), and the colours of the bark and the leaves, bark and
// leaves (AARRGGBB in hexadecimal; 0 when not given). False with the line's reason when a line
// cannot be read.
bool ParseSpecies(const std::string& text, TreeKit::Species& out, std::string& error, uint32_t colours[2] = nullptr);
// The texture names a species with colours gives its tree ("<tree>Bark.tex", "<tree>Leaves.tex")
// and the resident textures of those names (the names without the extension) the archive holds.
std::string BarkTextureFile(const std::string& tree);
std::string LeafTextureFile(const std::string& tree);
std::string TextureResourceName(const std::string& file);
// The tree resource's bytes of a species under the tree's name; false when the kit refuses it.
bool WriteTree(const TreeKit::Species& species, const std::string& name, std::vector<uint8_t>& out);
void AddTree(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
             const std::vector<uint8_t>& bytes);
// A profile from its four distances: 3D start and end, billboard start and end.
void AddLodProfile(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                   const float distances[4]);
} // namespace TreeContentWriter
