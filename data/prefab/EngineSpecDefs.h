// The SpecDef tables of the two components that every prefab entity may get from the prefab
// manager itself, as script chunks returning the table. Their compiled layouts are what the builder
// reads: Transform is position, rotation angles (Y, X, Z) and the use-transform flag; EntityName
// is a pointer to the name text.
#pragma once

extern const char kTransformSpecDefSource[];
extern const char kEntityNameSpecDefSource[];
