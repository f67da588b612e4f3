// Controls resources for archives: the "InputDevice" and "LogicalControls" records compiled from
// the XML of the controls files (the same elements the engine's controls loader reads, names
// compared without regard to ASCII case). The source's root element picks the type:
//   <InputDevice ID="XB360 Pad" Type="XB360Pad" StartBinding="But_Start">
//     <AlternateID>Pad</AlternateID> <LogicalControl Name="Pad_A" Invert="true" Threshold="0.2" Scale="1">But_A</LogicalControl>
//   </InputDevice>
//   <LogicalControls> LogicalButton (Chord of Binding), LogicalValue (Binding), LogicalAxis
//     (LogicalButtonUP/DOWN/CONTROL, LogicalValue by Name), LogicalPosition (LogicalAxisX/Y) </LogicalControls>
// A resource cannot include another file; what the engine would skip or read as a default (an
// unknown element, a fifth chord name, a number that does not read, more than 255 items) is an
// error here, so content says what it means.
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <string>

namespace ArchiveWriter
{
// Compiles the source into a block of `part` linked to a new entry of the root's type. False
// with the entry's name and a reason when the source is not one of the two forms.
bool AddControlsXml(ArchiveDesc& desc, PartDesc& part, const std::string& entryName, const std::string& xml,
                    std::string* error = nullptr);
} // namespace ArchiveWriter
