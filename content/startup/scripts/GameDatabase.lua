-- GameDatabase: the player's data and settings as tables, keyed by the player's key.
local GameDatabase = { players = {}, settings = {} }

function GameDatabase.GetPlayerKey(player)
	return player
end

function GameDatabase.SavePlayerToTable(key)
	return GameDatabase.players[key] or { key = key }
end

function GameDatabase.LoadPlayerFromTable(player, t)
	GameDatabase.players[player] = t
	return 1
end

function GameDatabase.SavePlayerSettingsToTable(key)
	return GameDatabase.settings[key] or { key = key }
end

return GameDatabase
