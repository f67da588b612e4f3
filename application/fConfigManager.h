// Configuration groups and presets. Each group has named presets (XML documents shipped as
// "Config/<Preset>.config.xml", the root naming the group) plus "Custom", the values the user
// stored; each configurable object of a group has a current preset. The user's choices and
// custom values live in one file per group in the user "Config" folder. Game thread only.
#pragma once

#include "application/fConfigurable.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"

class fConfigurable;
class fFile;
class fXML;
class fXMLNode;

class fConfigGroup
{
public:
    static constexpr const char* kCustom = "Custom";

    fConfigGroup() = default;
    ~fConfigGroup();
    fConfigGroup(const fConfigGroup&) = delete;
    fConfigGroup& operator=(const fConfigGroup&) = delete;

    // Takes over `document`; a second preset of the same name is destroyed and the first stays.
    void AddPreset(const fStringA& name, fXML* document);
    // Makes sure "Custom" exists and reads the user file (null: none) for the current presets
    // and the custom values; a user's custom element replaces a shipped one of the same name.
    // False when the user file is not a whole document (the group then keeps its defaults).
    bool Init(const fStringA& name, fFile* userFile);
    // Every preset but "Custom", in the map's order.
    void GetPresetNames(fArray<fStringA>& out) const;
    // The last preset marked default="true"/"1" in the map's order, else the first; empty
    // when the group has only "Custom".
    void GetDefaultPresetName(fStringA& out) const;
    bool ApplyPreset(fConfigurable* object, const fStringA& preset);
    // `preset` receives the preset tried, also when applying it fails.
    bool ApplyCurrentPreset(fConfigurable* object, fStringA& preset);
    // Does not apply the preset. Reports a change as telemetry when the object asks for it.
    bool SetCurrentPreset(fConfigurable* object, const fStringA& preset);
    bool StoreAsCustom(fConfigurable* object);
    bool Save(fFile* file, const fStringA& name);

    fXML* FindPreset(const fStringA& name) const;
    const fStringA* CurrentPreset(const char* objectName) const;

private:
    fHashMap<fStringA, fXML*> m_presets;
    fHashMap<fStringA, fStringA> m_current;
};

class fConfigManager final : public fConfigPresetSource
{
public:
    fConfigManager() = default;
    ~fConfigManager();
    fConfigManager(const fConfigManager&) = delete;
    fConfigManager& operator=(const fConfigManager&) = delete;

    // Every "Config/*.config.xml" preset, then every group's user file. A user file that cannot be
    // read is renamed to "<file>.damaged" (the next save would overwrite it) and one error line
    // names both.
    void Load();
    // Writes every group's user file: beside the old one first, put in its place only when the
    // whole file was written, so a failed save keeps the previous settings.
    void Save();

    // Never null: unknown names give the default group, which has no presets.
    fConfigGroup* FindGroup(const char* name);
    fConfigGroup* LookupGroup(const char* name) const;
    bool ApplyCurrentPreset(fConfigurable* object, fStringA* preset = nullptr) override;
    bool SetCurrentPreset(fConfigurable* object, const fStringA& preset);
    bool StoreAsCustom(fConfigurable* object);

    // The user file of a group: user "Config" folder, group name, ".config.xml".
    static fStringA UserFilePath(const fStringA& group);

private:
    fConfigGroup m_defaultGroup;
    fHashMap<fStringA, fConfigGroup*> m_groups;
};
