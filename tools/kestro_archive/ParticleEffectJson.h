// Particle effects described in JSON, compiled into their stored form and added to an archive:
// one "Particle" entry per effect (its 160-byte header the record, its contents the one chunk),
// with a reference from the header's texture slot to the effect's texture.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"
#include "tools/kestro_archive/ParticleContentWriter.h"

#include <string>

namespace ParticleEffectJson
{
// Reads one effect; false names the member at fault in error ("emitters[0].keys[1].rate: ...").
bool Parse(const std::string& text, ParticleEffectDesc& out, std::string& error);
// Adds the effect to the part as the entry named after the effect.
void AddEffect(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part, const ParticleEffectDesc& effect);
} // namespace ParticleEffectJson
