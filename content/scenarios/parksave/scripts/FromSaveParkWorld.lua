-- Worlds.Park as the park-from-save scenario has it: the park's script set up from the save that
-- the park-save scenario made of the shipped park, in place of laying its paths and placing its
-- pieces. On activation it sets the park's bounds and opening as the shipped script does and loads
-- the save into the park; a coroutine that the main script's ticks resume then completes the load
-- as a world loading script does (Game.ParkStartUp): the terrain's and the path system's entities,
-- then the network committed on the loaded terrain, which the crowd then walks on.
local ParkStartUp = require('Game.ParkStartUp')

local ParkWorld = {}

-- The save the park is set up from; a main script may name another before it activates the park.
ParkWorld.loadedFrom = '\\UserSaveGames\\ParkSaved.sav'
-- A main script may have the park's own entities (Game.ParkStartUp's parkEntities) made again
-- before the network is committed, as the shipped park's load makes them, by setting
-- `makesParkEntities` before it activates the park; those `laterEntities` names (a set) it makes
-- itself later with PlaceParkEntities.
ParkWorld.makesParkEntities = nil
ParkWorld.laterEntities = nil
function ParkWorld:Load(loader)
	self.setUp = nil
	coroutine.yield()
end

function ParkWorld:Activate()
	local apis = api.world.GetWorldAPIs()
	if not apis or self.setUp then
		return
	end
	self.setUp = true
	local Vector3 = Vector3 or require('Vector3')
	local park = apis.park
	park:SetParkBoundary(Vector3:new(0, 10, 0), Vector3:new(200, 50, 200))
	park:SetParkOpenForGuests(true)
	-- The save's network replaces the park's own (empty) primary system when its load completes.
	local paths = apis.paths
	local id = ParkStartUp.FindWorldEntity('PathSystem')
	if id then
		paths:SetPrimaryPathSystemEntityID(id)
	end
	self.loaded = apis.worldserialisation:LoadWorldFromFile(self.loadedFrom)
	self.loadReport = 'loaded ' .. tostring(self.loaded)
	self.loadFlow = coroutine.create(function() self:CompleteLoad(apis) end)
end

function ParkWorld:CompleteLoad(apis)
	if not self.loaded then
		return
	end
	local steps = {}
	local function step(name, ok)
		steps[#steps + 1] = name .. ' ' .. tostring(ok)
		self.loadReport = 'loaded true; ' .. table.concat(steps, ', ')
		return ok
	end
	local placeEntities = self.makesParkEntities and function(ground)
		ParkStartUp.PlaceParkEntities(ParkStartUp.OnLoadedGround(ground), self.laterEntities)
	end
	local terrain, loadedSystem = ParkStartUp.CompleteSavedParkLoad(apis, step, 'FlatRide_Carousel', placeEntities)
	self.terrain = terrain
	if terrain then
		step('primary is the loaded system', loadedSystem ~= nil and apis.paths:GetPrimaryPathSystemEntityID() == loadedSystem)
	end
end

-- Makes the park's entities `names` (a set) holds on the loaded ground; false before the load
-- found its terrain.
function ParkWorld:PlaceParkEntities(names)
	if not self.terrain then
		return false
	end
	local only = {}
	for _, place in ipairs(ParkStartUp.parkEntities) do
		if not names[place[1]] then
			only[place[1]] = true
		end
	end
	ParkStartUp.PlaceParkEntities(ParkStartUp.OnLoadedGround(self.terrain), only)
	return true
end

function ParkWorld:Tick()
	if self.loadFlow and coroutine.status(self.loadFlow) == 'suspended' then
		local ok, e = coroutine.resume(self.loadFlow)
		if not ok then
			self.loadFlow = nil
			error(e)
		end
	end
end

function ParkWorld:Deactivate()
end

function ParkWorld:Unload()
	self.setUp = nil
	self.loadFlow = nil
	self.terrain = nil
end

return ParkWorld
