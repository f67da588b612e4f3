-- The game's "Rides" database: each ride type by its key, with the support base its flat rides
-- stand on, the keys that saves before version 5 used for it, and what its guests make of it.
CREATE TABLE RideTypes(RideKey TEXT PRIMARY KEY, SupportBasePrefab TEXT);
CREATE TABLE PreV5RideKeys(OldKey TEXT PRIMARY KEY, RideKey TEXT NOT NULL);
-- The guests' view of a ride type: its base ratings, what a ride does to their happiness and their
-- nausea, a further integer statistic and its price.
CREATE TABLE RideDestinationStats(RideKey TEXT PRIMARY KEY, Excitement REAL NOT NULL, Intensity REAL NOT NULL,
  Nausea REAL NOT NULL, HappinessEffect REAL NOT NULL, NauseaEffect REAL NOT NULL, Extra INTEGER NOT NULL,
  PricePerGuest INTEGER NOT NULL);
-- The park's carousel: six seats on a turning arm over its round base.
INSERT INTO RideTypes VALUES ('FlatRide_Carousel', 'SupportBase_Carousel');
INSERT INTO PreV5RideKeys VALUES ('Carousel', 'FlatRide_Carousel');
INSERT INTO RideDestinationStats VALUES ('FlatRide_Carousel', 2.4, 1.3, 0.9, 0.2, 0.05, 0, 150);
