-- Game.GameScript: the game's main script. It sees the engine-wide scripting interface at Init and
-- brings the park up through api.world in a coroutine that its Advance resumes once per frame:
-- the load and the activation each wait until the world manager reports them done. It then waits
-- for the park script's entities and keeps what it saw for the application's log: the park's
-- status, the active world and the root prefabs. It is ready to shut down at once.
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

function GameScript:Init()
	self.sawApi = api ~= nil and api.crowdsimulation ~= nil and api.debug ~= nil and api.world ~= nil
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
