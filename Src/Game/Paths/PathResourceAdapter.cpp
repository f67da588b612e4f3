// Extrusion widths from the world's resources.
#include "Src/Game/Paths/PathResourceAdapter.h"

#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstring>

namespace Game::PathsLib
{
namespace
{
// Reads one float at a fixed byte offset in the data of a named path extrusion, looked up through
// a context pointer that the adapter borrows and so must not outlive.
constexpr uint64_t kExtrusionWidthOffset = 28;
} // namespace

bool PathResourceAdapter::FindExtrusionWidth(const SymbolHandle& name, float& width) const
{
    const char* text = name.GetText();
    if (!m_context || !text || !*text)
        return false;
    // Names carry their type: "<name>:pathextrusion".
    fStringA qualified(text);
    qualified.AppendCString(":pathextrusion");
    ResourceReference reference{qualified, m_context};
    const uint8_t* data = static_cast<const uint8_t*>(reference.Data());
    if (!data)
        return false;
    // Copied bytewise, since raw resource bytes promise no float alignment. On the failing returns
    // above, width keeps the caller's value.
    std::memcpy(&width, data + kExtrusionWidthOffset, sizeof(width));
    return true;
}
} // namespace Game::PathsLib
