-- GameDatabase: each player's data and settings as tables under the player's key. A player keeps
-- its key while the game runs (the same player is always the same script value); keys start at 1.
local GameDatabase = { players = {}, settings = {}, keys = setmetatable({}, { __mode = "k" }), lastKey = 0 }

function GameDatabase.GetPlayerKey(player)
	if player == nil then
		return 0
	end
	local key = GameDatabase.keys[player]
	if key == nil then
		GameDatabase.lastKey = GameDatabase.lastKey + 1
		key = GameDatabase.lastKey
		GameDatabase.keys[player] = key
	end
	return key
end

-- The player's data record, made empty on first use.
function GameDatabase.Player(key)
	local record = GameDatabase.players[key]
	if record == nil then
		record = {}
		GameDatabase.players[key] = record
	end
	return record
end

function GameDatabase.SavePlayerToTable(key)
	local out = {}
	for k, v in pairs(GameDatabase.Player(key)) do
		out[k] = v
	end
	return out
end

-- Replaces the player's record with the table's values; a missing table leaves an empty record.
function GameDatabase.LoadPlayerFromTable(player, t)
	local record = {}
	if type(t) == "table" then
		for k, v in pairs(t) do
			record[k] = v
		end
	end
	GameDatabase.players[GameDatabase.GetPlayerKey(player)] = record
	return 1
end

function GameDatabase.SavePlayerSettingsToTable(key)
	local settings = GameDatabase.settings[key]
	if settings == nil then
		settings = { key = key }
		GameDatabase.settings[key] = settings
	end
	return settings
end

return GameDatabase
