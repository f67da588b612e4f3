// The HAL base's matrix state: the matrices the kit's drawing goes through before the HAL's own
// projection of its viewport. Today that is the user matrix (2 x 3, applied to a primitive's
// pixels). The HAL makes it with every matrix the identity and owns it; a pushed render target
// starts from a fresh state and its pop gives the saved one back. Render thread only (the HAL's).
#pragma once

#include <cstring>

namespace uikit
{
class MatrixState
{
public:
    static constexpr float kIdentity[2][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};

    const float (&User() const)[2][3] { return m_user; }
    void SetUser(const float matrix[2][3]) { std::memcpy(m_user, matrix, sizeof m_user); }
    bool IsIdentity() const { return std::memcmp(m_user, kIdentity, sizeof m_user) == 0; }

private:
    float m_user[2][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
};
}  // namespace uikit
