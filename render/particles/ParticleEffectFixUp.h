// The load step of a particle resource: checks every stored offset, count, index and stride of the
// contents block against its length, the directory and the readers' record sizes, and only then
// turns the stored offsets into pointers. A refused resource is left exactly as it was read.
#pragma once

#include <cstdint>

struct ParticleEffectDef;
class fStringA;

// header: the resource's 160-byte structured data; contents: its block (8-byte aligned) of
// length bytes. False with a reason in error (when given) and nothing written.
bool ParticleEffectFixUp(ParticleEffectDef* header, uint8_t* contents, uint64_t length, fStringA* error);
