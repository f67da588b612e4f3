// fNetTurnCredentials: the long-term credentials of a TURN allocation (RFC 5389 section 10.2).
#pragma once

#include "kestro/src/core/strings/fStringA.h"

struct fNetTurnCredentials
{
    fStringA realm;
    fStringA nonce;
    fStringA username;
    fStringA password;
};
