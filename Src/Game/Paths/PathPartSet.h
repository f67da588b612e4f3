// Sets of counted parts that keep insertion order (the order every "in set order" walk uses), and
// the connection records of the network: per part, the part connected at each end (null = open).
#pragma once

#include "Src/Game/Paths/IPathPart.h"

#include <map>
#include <unordered_map>
#include <vector>

namespace Game::PathsLib
{
class PathPartSet
{
public:
    // False when the part is already a member (or null).
    bool Insert(const PathPartRef& part);
    // Erasing moves the last member into the gap.
    bool Erase(const IPathPart* part);
    // An empty set answers without hashing: the searches ask a list's removals about every part
    // they find, and most lists remove nothing.
    bool Contains(const IPathPart* part) const { return part && !m_parts.empty() && m_index.count(part) != 0; }
    uint64_t Count() const { return m_parts.size(); }
    bool IsEmpty() const { return m_parts.empty(); }
    const std::vector<PathPartRef>& Parts() const { return m_parts; }
    void Clear();

private:
    std::vector<PathPartRef> m_parts;
    std::unordered_map<const IPathPart*, size_t> m_index;
};

struct PathConnectionEntry
{
    PathPartRef part;
    std::vector<PathPartRef> ends;
};
// Keyed by part address (the order of "key order" walks); the entry holds the part's reference.
using PathConnectionMap = std::map<const IPathPart*, PathConnectionEntry>;

// The entry of a part, made as one null link per end when missing.
PathConnectionEntry& PathConnectionsEnsure(PathConnectionMap& map, const PathPartRef& part);
} // namespace Game::PathsLib
