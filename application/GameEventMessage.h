// The application posts the world messaging's "GameEventMessage" ('gmev') for the primary world.
#pragma once

#include "kestro/src/core/world/GameEventMessage.h"
