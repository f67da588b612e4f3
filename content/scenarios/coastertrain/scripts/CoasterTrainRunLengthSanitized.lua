-- How long the coaster-train scenario's first run lasts where frames cost ten times as much (the
-- sanitizer builds): the run quits once the built coaster's train has been kept lapping for
-- `lappingFrames` frames. By then every edit of the scenario is in and both trains have left their
-- stations; trains lapping for an hour, riders aboard, are the guest-save runs' park.
return { lappingFrames = 900 }
