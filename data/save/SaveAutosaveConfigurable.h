// The autosave settings of the save types as configuration: group "Save", object "Autosave",
// one "SaveType" element per type with "Name", "Interval" (seconds) and "Count".
#pragma once

#include "application/fConfigurable.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class SaveAutosaveConfigurable final : public fConfigurable
{
public:
    struct Settings
    {
        int32_t count = 1;
        float interval = 600.0f;
    };

    const char* GetConfigGroupName() const override { return "Save"; }
    const char* GetConfigName() const override { return "Autosave"; }
    bool ReportsConfigTelemetry() const override { return false; }
    // Keeps the entries whose three fields are all present and valid.
    bool Load(fXMLNode* element) override;
    bool Save(fXMLNode* element) override;

    fTreeMap<fStringA, Settings>& Entries() { return m_entries; }

private:
    fTreeMap<fStringA, Settings> m_entries;
};
