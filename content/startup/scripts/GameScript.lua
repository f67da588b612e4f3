-- Game.GameScript: the game's main script. It sees the engine-wide scripting interface at Init and
-- brings the park up through api.world in a coroutine that its Advance resumes once per frame:
-- the load and the activation each wait until the world manager reports them done. It then waits
-- for the park script's entities and keeps what it saw for the application's log: the park's
-- status, the active world and the root prefabs, and what its database exercise saw. It is ready
-- to shut down at once.
local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = "Park"

function GameScript.new()
	return setmetatable({ frames = 0, sawApi = false, parkActive = false }, GameScript)
end

function GameScript:BringUpPark()
	local world = api.world
	world.Load(GameScript.parkWorld)
	self.loadedStatus = world.GetStatus(GameScript.parkWorld)
	-- A load that failed or was cancelled (a quit) leaves nothing to activate; the application
	-- reports the run's outcome.
	if world.GetLoadStatus(GameScript.parkWorld) ~= world.LoadStatus_Loaded then
		return
	end
	world.Activate(GameScript.parkWorld)
	self.status = world.GetStatus(GameScript.parkWorld)
	self.active = world.GetActive()
	-- A quit during the load leaves no park to look at.
	if not world.IsActive(GameScript.parkWorld) then
		return
	end
	local park = world.GetScript(GameScript.parkWorld)
	if park and park.token then
		park:AwaitEntities()
		self.park = park
	end
	self.rootPrefabs = table.concat(api.entity.EnumerateRootPrefabs(), ',')
	-- The active park's own scripting interfaces are in its script table.
	local apis = world.GetWorldAPIs()
	if apis == nil or apis.money == nil or apis.park == nil then
		error("the park world's script interfaces are missing")
	end
	self.parkMoney = apis.money
	self.parkActive = true
end

-- Builds a scratch database with script SQL, merges it into a second one, reads the merged rows
-- back through a bound run, then shows the read-only switch holding against script SQL.
function GameScript:TryDatabases()
	local db = api.database
	if not (db.CreateEmptyNamedDatabase("ScriptScratch") and db.CreateEmptyNamedDatabase("ScriptMerged")) then
		return "no databases"
	end
	local function exec(name, sql)
		local run = db.ExecuteSQL(name, sql)
		return run ~= nil and db.Step(run)
	end
	exec("ScriptScratch", "CREATE TABLE Rides(id INTEGER PRIMARY KEY, name TEXT);")
	exec("ScriptScratch", "INSERT INTO Rides VALUES (1, 'Loop'), (2, 'Wheel'), (3, 'Drop');")
	local merged = db.MergeChildDatabase("ScriptMerged", "ScriptScratch")
	local run = db.ExecuteSQL("ScriptMerged", "SELECT name FROM Rides WHERE id > ?1 ORDER BY id;")
	db.BindParameter(run, 1, 1)
	local names = {}
	if db.Step(run) and db.IsReadyForResult(run) then
		names = db.GetAllResults(run, false, 0)
	end
	db.SetReadOnly("ScriptMerged")
	local before = db.GetReadOnly("ScriptMerged")
	local refused = not exec("ScriptMerged", "PRAGMA query_only=0;")
	local after = db.GetReadOnly("ScriptMerged")
	db.UnloadNamedDatabase("ScriptScratch")
	db.UnloadNamedDatabase("ScriptMerged")
	return string.format("merged %s, rows %s; read-only %s, \"PRAGMA query_only=0;\" refused %s, read-only %s",
		tostring(merged), table.concat(names, ","), tostring(before), tostring(refused), tostring(after))
end

function GameScript:Init()
	self.sawApi = api ~= nil and api.crowdsimulation ~= nil and api.debug ~= nil and api.world ~= nil
	self.databases = self:TryDatabases()
	self.parkFlow = coroutine.create(function() self:BringUpPark() end)
end

function GameScript:Advance(dt)
	self.frames = self.frames + 1
	if self.park and self.park.Tick then
		self.park:Tick()
	end
	if self.parkFlow and coroutine.status(self.parkFlow) == 'suspended' then
		local ok, e = coroutine.resume(self.parkFlow)
		if not ok then
			self.parkFlow = nil
			error(e)
		end
	end
end

function GameScript:PrepareToShutdown()
end

function GameScript:Shutdown()
end

return GameScript
