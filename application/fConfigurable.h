// A configurable object: belongs to one configuration group and reads and writes its settings
// from and to one element of a preset or user file, named after the object.
#pragma once

class fStringA;
class fXMLNode;

class fConfigurable
{
public:
    virtual ~fConfigurable() = default;
    virtual const char* GetConfigGroupName() const = 0;
    virtual const char* GetConfigName() const = 0;
    // Whether changes of this object are reported as telemetry events.
    virtual bool ReportsConfigTelemetry() const = 0;
    virtual bool Load(fXMLNode* element) = 0;
    virtual bool Save(fXMLNode* element) = 0;
};

// Applies the current preset of an object's group to it (the configuration manager is one);
// `preset`, when given, receives the preset tried. False when none applied.
class fConfigPresetSource
{
public:
    virtual bool ApplyCurrentPreset(fConfigurable* object, fStringA* preset = nullptr) = 0;

protected:
    ~fConfigPresetSource() = default;
};
