// The layout checks of the loaded "InputDevice" and "LogicalControls" records: every text and
// array the controls manager follows lies in the archive's own bytes, so a damaged controls
// resource refuses its archive instead of sending the manager through file bytes.
#pragma once

class ResourceDataCheck;

namespace ControlsRecordCheck
{
bool CheckInputDeviceData(const ResourceDataCheck& check, const void* data);
bool CheckLogicalControlsData(const ResourceDataCheck& check, const void* data);
} // namespace ControlsRecordCheck
