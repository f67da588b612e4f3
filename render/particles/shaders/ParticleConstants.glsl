// The particle program's own constants, which its effect adds after the pass-write block: the
// view camera's right and up axes in world space (the renderer writes them before its draws) and
// the material's map scales.
#ifndef KESTRO_PARTICLE_CONSTANTS
#define KESTRO_PARTICLE_CONSTANTS

#define PASS_WRITE_PROGRAM_CONSTANTS                                                               \
    vec4 gParticleCameraRight;                                                                     \
    vec4 gParticleCameraUp;                                                                        \
    vec4 gStandardMapScales;

#endif
