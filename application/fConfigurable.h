// A configurable object: belongs to one configuration group and reads and writes its settings
// from and to one element of a preset or user file, named after the object.
#pragma once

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
