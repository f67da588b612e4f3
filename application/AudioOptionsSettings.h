// The player's audio options: one volume for every sound-kit volume and four mutes, the record
// "Volume" of the configuration group "Audio". The shell applies the chosen preset at start-up;
// the options screen's script class changes, stores and re-applies it.
#pragma once

#include "application/fConfigManager.h"

class AudioOptionsSettings final : public fConfigurable
{
public:
    const char* GetConfigGroupName() const override { return "Audio"; }
    const char* GetConfigName() const override { return "Volume"; }
    bool ReportsConfigTelemetry() const override { return false; }
    // A stored volume that is not wholly a number loads as 0.0; absent values keep theirs.
    bool Load(fXMLNode* element) override;
    bool Save(fXMLNode* element) override;

    float volume = 0.75f;
    bool muteSfx = false;
    bool muteMenuMusic = false;
    bool muteRideMusic = false;
    bool muteGui = false;
};
