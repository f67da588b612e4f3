-- How long the coaster-train scenario's first run lasts: its park hours alone end it, so that the
-- trains lap for hours.
return {}
