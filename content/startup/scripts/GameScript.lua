-- Game.GameScript: the game's main script. It loads the game's scenery database (the park's
-- pieces are looked up in it), then brings the park up through api.world in a coroutine that its
-- Advance resumes once per frame: the load and the activation each wait until the world manager
-- reports them done, and the active park then runs, ticked once a frame. It is ready to shut down at once.
local GameScript = {}
GameScript.__index = GameScript

GameScript.parkWorld = "Park"

function GameScript.new()
	return setmetatable({ frames = 0 }, GameScript)
end

function GameScript:BringUpPark()
	local world = api.world
	world.Load(GameScript.parkWorld)
	-- A load that failed or was cancelled (a quit) leaves nothing to activate; the application
	-- reports the run's outcome.
	if world.GetLoadStatus(GameScript.parkWorld) ~= world.LoadStatus_Loaded then
		return
	end
	world.Activate(GameScript.parkWorld)
	-- A quit during the load leaves no park to run.
	if not world.IsActive(GameScript.parkWorld) then
		return
	end
	-- The active park's own scripting interfaces are in its script table.
	local apis = world.GetWorldAPIs()
	if apis == nil or apis.money == nil or apis.park == nil then
		error("the park world's script interfaces are missing")
	end
	self.park = world.GetScript(GameScript.parkWorld)
end

-- The game's "ModularScenery" database and its statements from the start-up content: the pieces
-- the park places are looked up in it by name, so it stays loaded for the whole run.
function GameScript:LoadSceneryDatabase()
	local db = api.database
	if db.LoadAndNameDatabase("ModularScenery", "ModularScenery") then
		db.BindPreparedStatementCollection("ModularScenery", "ModularSceneryStatements")
	end
	-- The ride types: the flat rides' support bases and the keys of old saves.
	if db.LoadAndNameDatabase("Rides", "Rides") then
		db.BindPreparedStatementCollection("Rides", "RidesStatements")
	end
	-- The tracked ride types: a loaded track's ride type and track prefab are repaired with them.
	if db.LoadAndNameDatabase("TrackedRides", "TrackedRides") then
		db.BindPreparedStatementCollection("TrackedRides", "TrackedRidesStatements")
	end
	-- What the shops sell and what the guests carry of it.
	if db.LoadAndNameDatabase("Inventory", "Inventory") then
		db.BindPreparedStatementCollection("Inventory", "InventoryStatements")
	end
end

function GameScript:Init()
	self:LoadSceneryDatabase()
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
