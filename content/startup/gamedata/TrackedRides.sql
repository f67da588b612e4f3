-- The game's "TrackedRides" database: each tracked ride type by its key with the track prefab its
-- track is made from. Loading a track repairs a saved pair of ride type and track prefab with it.
CREATE TABLE TrackedRideTypes(RideKey TEXT PRIMARY KEY, TrackPrefab TEXT NOT NULL);
-- The park's steel coaster: a station, a chain lift, a drop into a vertical loop, turns and brakes.
INSERT INTO TrackedRideTypes VALUES ('SteelCoaster', 'Track_Coaster');
