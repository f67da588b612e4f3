// The world descriptions ("WorldDesc" resources) a resource context offers: whether one of a name
// is available, and the names of the loaded ones, sorted without duplicates.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

class ResourceProvider;

namespace WorldDescriptions
{
constexpr const char* kTypeName = "WorldDesc";
constexpr const char* kExtension = "world";

// True when a reference to the description resolves to data in `resources`.
bool IsAvailable(ResourceProvider* resources, const char* name);
// The description's data, or null.
void* Find(ResourceProvider* resources, const char* name);
// Appends the names of every description whose data is loaded, in byte order, each once.
void List(ResourceProvider* resources, fArray<fStringA>& names);
// As List, keeping the names that contain `text` regardless of case.
void FindContaining(ResourceProvider* resources, fArray<fStringA>& names, const char* text);
} // namespace WorldDescriptions
