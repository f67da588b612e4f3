// The crowd's camera: the world's main camera, whose position sets the grid segments' detail.
#pragma once

#include "Src/Game/Crowd/CrowdLinks.h"
#include "render/views/CameraComponentManager.h"

class GameCrowdCamera final : public Game::Crowd::CrowdCameraLink
{
public:
    explicit GameCrowdCamera(CameraComponentManager* cameras) : m_cameras(cameras) {}
    bool ActiveCameraPosition(float out[3]) const override { return m_cameras && m_cameras->MainCameraPosition(out); }

private:
    CameraComponentManager* m_cameras;
};
