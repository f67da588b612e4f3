// Candidate type names as the traversal's log lines print them.
#include "network/fNetCandidate.h"

const char* fNetCandidate::TypeName(uint32_t type)
{
    switch (type)
    {
    case kHost: return "H";
    case kServerReflexive: return "SR";
    case kPeerReflexive: return "PR";
    case kRelay: return "R";
    default: return "I";
    }
}
