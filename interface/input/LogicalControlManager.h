// Every controls definition the input system works from: device definitions by device name, and
// the logical buttons, values, axes and positions with their bindings. Definitions only grow: ids
// are name indices, never reused, and the first of two equal names is the one lookups find.
// Filled from built-ins, resources, the "Controls" configuration and controls files; frame thread.
#pragma once

#include "application/fConfigurable.h"
#include "interface/input/ControlDefinitions.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class fConfigPresetSource;
class fXMLNode;
class ResourceProvider;

class LogicalControlManager final : public fConfigurable
{
public:
    // A controls file read while another is open may go this deep before it fails.
    static constexpr uint32_t kMaxIncludeDepth = 16;

    LogicalControlManager() = default;
    ~LogicalControlManager() override;
    LogicalControlManager(const LogicalControlManager&) = delete;
    LogicalControlManager& operator=(const LogicalControlManager&) = delete;

    const char* GetConfigGroupName() const override { return "Controls"; }
    const char* GetConfigName() const override { return "LogicalControlManager"; }
    bool ReportsConfigTelemetry() const override { return false; }
    // Devices first, then the control sets (includes refused); true whatever they did.
    bool Load(fXMLNode* element) override;
    bool Save(fXMLNode*) override { return true; }

    // A built-in or resource record; false for a device of unknown type (which is still named).
    bool AddDevice(const InputDeviceRecord& record);
    bool AddControlSet(const LogicalControlsRecord& record);
    // The records of every loaded "InputDevice" resource, then of every "LogicalControls" one;
    // the AND of the devices' results.
    bool LoadResources(const std::vector<const InputDeviceRecord*>& devices,
                       const std::vector<const LogicalControlsRecord*>& controlSets);
    // The records of every loaded "InputDevice" and "LogicalControls" resource of the provider,
    // in its enumeration order, for LoadResources.
    static void FindResourceRecords(ResourceProvider& resources, std::vector<const InputDeviceRecord*>& devices,
                                    std::vector<const LogicalControlsRecord*>& controlSets);
    // The current preset of the "Controls" group.
    bool LoadFromConfig(fConfigPresetSource* config);
    // An XML file whose root is LogicalControls.
    bool LoadControlsFile(const fStringA& path, bool allowIncludes);
    // One LogicalControls element (children in order; the first bad one fails it).
    bool LoadLogicalControls(const fXMLNode* element, bool allowIncludes, const fStringA& fileName);

    // The built-in keyboard and mouse definitions and the editor buttons.
    static const InputDeviceRecord& BuiltInKeyboard();
    static const InputDeviceRecord& BuiltInMouse();
    static const LogicalControlsRecord& BuiltInEditorControls();

    int32_t ButtonIndex(const char* name) const { return IndexOf(m_buttonNames, name); }
    int32_t ValueIndex(const char* name) const { return IndexOf(m_valueNames, name); }
    int32_t AxisIndex(const char* name) const { return IndexOf(m_axisNames, name); }
    int32_t PositionIndex(const char* name) const { return IndexOf(m_positionNames, name); }

    const DeviceBindingSet* DeviceSet(const char* deviceName) const;
    // Empty when the id has none.
    const std::vector<ChordDef>& ChordsOf(int32_t buttonId) const;
    const std::vector<ValueBindingDef>& BindingsOf(int32_t valueId) const;
    // All -1 when the id has none.
    AxisDef AxisOf(int32_t axisId) const;
    PositionDef PositionOf(int32_t positionId) const;

    uint64_t ButtonCount() const { return m_buttonNames.size(); }
    uint64_t ValueCount() const { return m_valueNames.size(); }
    uint64_t AxisCount() const { return m_axisNames.size(); }
    uint64_t PositionCount() const { return m_positionNames.size(); }
    uint64_t DeviceSetCount() const { return m_allSets.size(); }
    const fStringA& ButtonName(int32_t id) const { return m_buttonNames[static_cast<uint64_t>(id)]; }

private:
    static int32_t IndexOf(const std::vector<fStringA>& names, const char* name);
    static int32_t FindOrAppend(std::vector<fStringA>& names, const char* name);
    static int32_t Append(std::vector<fStringA>& names, const char* name);

    DeviceBindingSet* NewDeviceSet(const char* id);
    void NameDeviceSet(const char* name, DeviceBindingSet* set);
    void LoadDevice(const fXMLNode* element, const fStringA& fileName);
    bool LoadButton(const fXMLNode* element);
    void LoadValue(const fXMLNode* element);
    void LoadAxis(const fXMLNode* element);
    void LoadPosition(const fXMLNode* element);
    bool LoadInclude(const fXMLNode* element, const fStringA& fileName);

    std::vector<fStringA> m_buttonNames;
    std::vector<fStringA> m_valueNames;
    std::vector<fStringA> m_axisNames;
    std::vector<fStringA> m_positionNames;
    std::map<std::string, DeviceBindingSet*> m_setsByName;
    std::vector<std::unique_ptr<DeviceBindingSet>> m_allSets;
    std::map<int32_t, std::vector<ChordDef>> m_chords;
    std::map<int32_t, std::vector<ValueBindingDef>> m_valueBindings;
    std::map<int32_t, AxisDef> m_axes;
    std::map<int32_t, PositionDef> m_positions;
    // The controls files being read, outermost first: an include of one of them is a cycle.
    std::vector<std::string> m_openFiles;
};
