-- The game's "Rides" database: each ride type by its key, with the support base its flat rides
-- stand on, the keys that saves before version 5 used for it, and what its guests make of it.
CREATE TABLE RideTypes(RideKey TEXT PRIMARY KEY, SupportBasePrefab TEXT);
CREATE TABLE PreV5RideKeys(OldKey TEXT PRIMARY KEY, RideKey TEXT NOT NULL);
CREATE TABLE RideDestinationStats(RideKey TEXT PRIMARY KEY, Excitement REAL NOT NULL, Intensity REAL NOT NULL,
  Nausea REAL NOT NULL, PricePerGuest INTEGER NOT NULL);
-- The park's carousel: six seats on a turning arm over its round base.
INSERT INTO RideTypes VALUES ('FlatRide_Carousel', 'SupportBase_Carousel');
INSERT INTO PreV5RideKeys VALUES ('Carousel', 'FlatRide_Carousel');
INSERT INTO RideDestinationStats VALUES ('FlatRide_Carousel', 2.1, 1.2, 0.8, 150);
