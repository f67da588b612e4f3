-- The game's data image: the rides the park offers, read by the main script through the bound
-- statements of GameDataStatements.
CREATE TABLE Rides(id INTEGER PRIMARY KEY, name TEXT NOT NULL, tier INTEGER NOT NULL, excitement REAL NOT NULL);
INSERT INTO Rides VALUES (1, 'Carousel', 1, 2.5), (2, 'Ferris Wheel', 1, 3.25), (3, 'Looping Coaster', 3, 7.75);
