// The costumed characters the staff spawner brings into the park, in the order it brings them and
// the park line names them: the first once the park has guests, the second at 500 guests, the
// third while its requirement is accessible.
#pragma once

namespace Game::Staff
{
inline constexpr const char* kCostumedCharacters[] = {"VodiZovavar", "ZudoziDira", "RaradAdev"};
} // namespace Game::Staff
