// Fragment materials ("FragmentMaterial", "fgm", version 5) in archives: each one's record block,
// relocated, in the main part, and its string block as the one chunk its loader reads. The text
// form is NAME=EFFECT[/TAG][;PARAMETER=VALUE...], VALUE being #AARRGGBB (a solid-colour texture),
// @TEXTURE (a texture slot that the archive points at the "Texture" resource of that name),
// i:N (an integer constant, kind 5) or f:X[,Y[,Z[,W]]] (one to four floats).
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"
#include "tools/material_writer/FragmentMaterialWriter.h"

#include <string>
#include <vector>

namespace MaterialContentWriter
{
struct NamedMaterial
{
    std::string name;
    FragmentMaterialWriter::Material material;
    std::vector<std::string> slotTextures;  // the texture each slot points at
};

bool ParseMaterial(const std::string& text, NamedMaterial& out);
void AddMaterials(ArchiveWriter::ArchiveDesc& desc, const std::vector<NamedMaterial>& materials);
} // namespace MaterialContentWriter
