// The user handle: an account's session on the platform; every span is owned by the handle.
#pragma once
#include "ovp/ovp.h"

struct ovp_user {
    uint64_t id;
    ovp_span accountName;
    ovp_span displayName;
    ovp_span deviceKey;
    ovp_span sessionKey;
};

namespace ovp {
// Frees the spans (keys wiped) and the handle.
void FreeUser(ovp_user* user);
} // namespace ovp
