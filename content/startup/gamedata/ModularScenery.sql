-- The game's "ModularScenery" database: what each scenery piece is, by its resource name. The part
-- data of older saves completes from it, and the editors read a new piece's kinds from it, through
-- the statements of ModularSceneryStatements.
CREATE TABLE SceneryPieces(ResourceName TEXT PRIMARY KEY, MoveObjectType INTEGER NOT NULL DEFAULT 0,
  PlacementPartType INTEGER NOT NULL DEFAULT 0, ControlPointX REAL, ControlPointY REAL, ControlPointZ REAL,
  SurfacePlacementStyle INTEGER);
CREATE TABLE GridPieces(ResourceName TEXT PRIMARY KEY, CellX REAL NOT NULL, CellY REAL NOT NULL, CellZ REAL NOT NULL,
  BoundX REAL NOT NULL, BoundY REAL NOT NULL, BoundZ REAL NOT NULL, GridAlignmentStyle INTEGER NOT NULL);
CREATE TABLE JoinPieces(ResourceName TEXT PRIMARY KEY, PathJoinPart TEXT, FacilityJoinPart TEXT);
-- The park's pieces: a wall (grid prop), an arch (path prop), a kiosk (facility prop), a statue
-- (static prop) and the stackable block the scenery editors place (a grid prop of 2 m cells
-- aligned by its middle).
INSERT INTO SceneryPieces VALUES ('SceneryWall', 1, 1, 0, 0, 0, 2), ('SceneryArch', 4, 2, 0, 0, 0, 2),
  ('SceneryKiosk', 5, 3, 0, 0, 0, 2), ('SceneryStatue', 0, 5, 0, 1, 0, 1), ('SceneryBlock', 1, 1, 0, 0, 0, 2),
  ('RideEntranceBooth', 4, 2, 0, 0, 0, 2);
INSERT INTO GridPieces VALUES ('SceneryBlock', 2, 2, 2, 2, 2, 2, 2);
