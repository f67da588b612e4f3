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
// windAmplitude, levels (lengths in feet). False with the line's reason when a line cannot be read.
bool ParseSpecies(const std::string& text, TreeKit::Species& out, std::string& error);
// The tree resource's bytes of a species under the tree's name; false when the kit refuses it.
bool WriteTree(const TreeKit::Species& species, const std::string& name, std::vector<uint8_t>& out);
void AddTree(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
             const std::vector<uint8_t>& bytes);
// A profile from its four distances: 3D start and end, billboard start and end.
void AddLodProfile(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const std::string& name,
                   const float distances[4]);
} // namespace TreeContentWriter
