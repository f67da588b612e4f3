-- The game's "Inventory" database: what each shop sells by default, each item's price, its
-- effects on the six guest needs (happiness, energy, hunger, thirst, toilet, nausea), its appeal
-- and flags (low byte 255: the guest keeps nothing of it), and the props of items a guest carries
-- or wears, with the inventory slot (0 and 1 in hand, 2 on the head) and the carry kind.
CREATE TABLE ShopDefaultInventory(ShopKey TEXT NOT NULL, Position INTEGER NOT NULL, ItemKey TEXT NOT NULL,
  PRIMARY KEY (ShopKey, Position));
CREATE TABLE InventoryItems(ItemKey TEXT PRIMARY KEY, Price INTEGER NOT NULL, Happiness REAL NOT NULL,
  Energy REAL NOT NULL, Hunger REAL NOT NULL, Thirst REAL NOT NULL, Toilet REAL NOT NULL, Nausea REAL NOT NULL,
  Appeal INTEGER NOT NULL, Flags INTEGER NOT NULL);
CREATE TABLE InventoryEquippable(ItemKey TEXT PRIMARY KEY, PropPrefab TEXT NOT NULL, Slot INTEGER NOT NULL,
  CarryKind INTEGER NOT NULL);
-- The park's kiosk: a drink, a snack eaten on the spot, a balloon and a cap.
INSERT INTO ShopDefaultInventory VALUES ('Kiosk', 0, 'Cola'), ('Kiosk', 1, 'Pretzel'), ('Kiosk', 2, 'Balloon'),
  ('Kiosk', 3, 'Cap');
INSERT INTO InventoryItems VALUES ('Cola', 250, 0.05, 0.05, 0.0, 0.6, -0.15, 0.0, 0, 0),
  ('Pretzel', 300, 0.05, 0.1, 0.5, -0.1, -0.05, 0.0, 0, 255),
  ('Balloon', 400, 0.2, 0.0, 0.0, 0.0, 0.0, 0.0, 1, 0),
  ('Cap', 600, 0.25, 0.0, 0.0, 0.0, 0.0, 0.0, 1, 0);
-- The park's toilet: a free visit that relieves the toilet need; nothing is kept.
INSERT INTO ShopDefaultInventory VALUES ('Toilet', 0, 'ToiletVisit');
INSERT INTO InventoryItems VALUES ('ToiletVisit', 0, 0.0, 0.0, 0.0, 0.0, 0.7, 0.0, 0, 255);
INSERT INTO InventoryEquippable VALUES ('Cola', 'ItemProp_Cup', 0, 1), ('Balloon', 'ItemProp_Balloon', 1, 2),
  ('Cap', 'ItemProp_Cap', 2, 0);
