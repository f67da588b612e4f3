-- Worlds.Park as the park-from-save scenario has it: the park's script set up from the save that
-- the park-save scenario made of the shipped park, in place of laying its paths and placing its
-- pieces. On activation it sets the park's bounds and opening as the shipped script does and loads
-- the save into the park; a coroutine that the main script's ticks resume then completes the load
-- as a world loading script does: the terrain's and the path system's entities, then the network
-- committed on the loaded terrain, which the crowd then walks on.
local ParkWorld = {}

-- The save the park is set up from; a main script may name another before it activates the park.
ParkWorld.loadedFrom = '\\UserSaveGames\\ParkSaved.sav'
-- Frames any one step of the load may take before the script gives up on it.
local kStepFrames = 600

function ParkWorld:Load(loader)
	self.setUp = nil
	coroutine.yield()
end

-- The first 64 names are looked at unless a count is given (entities made after the paths' spatial
-- entries, each a prefab request of its own).
local function FindWorldEntity(prefab, count)
	for n = 1, count or 64 do
		local id = api.entity.FindEntityByName('Prefab ' .. prefab .. ' ' .. n)
		if id and id ~= 0 then
			return id
		end
	end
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
	local id = FindWorldEntity('PathSystem')
	if id then
		paths:SetPrimaryPathSystemEntityID(id)
	end
	self.loaded = apis.worldserialisation:LoadWorldFromFile(self.loadedFrom)
	self.loadReport = 'loaded ' .. tostring(self.loaded)
	self.loadFlow = coroutine.create(function() self:CompleteLoad(apis) end)
end

-- Waits until the entity requests under the token exist; false when they take too long.
local function AwaitRequests(token)
	if token == nil then
		return true
	end
	for _ = 1, kStepFrames do
		if api.entity.HaveRequestsCompleted(token) then
			return true
		end
		coroutine.yield()
	end
	return false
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
	if not step('terrain', AwaitRequests(apis.voxelterrain:CompleteWorldSerialisationLoad())) then
		return
	end
	local paths = apis.paths
	if not step('path system', AwaitRequests(paths:CompletePathSystemEntityLoad())) then
		return
	end
	local terrain = FindWorldEntity('ParkTerrain')
	if not step('terrain found', terrain ~= nil) then
		return
	end
	apis.park:SetVoxelTerrainEntityID(terrain)
	apis.park:SetShowParkBoundary(true)
	local physics = FindWorldEntity('ParkPhysicsWorld')
	if physics then
		apis.voxelterrain:AddTerrainToPhysicsWorld(physics, terrain)
	end
	-- The crowd walks on the loaded network: it takes the ground and the loaded system before the
	-- network is committed.
	-- The save's system is made under the name of its prefab, the park's own as a world entity.
	local loadedSystem = api.entity.FindEntityByName('PathSystem')
	if loadedSystem == paths:GetPrimaryPathSystemEntityID() then
		loadedSystem = nil
	end
	local crowd = api.crowdsimulation
	if crowd and loadedSystem then
		crowd.SetVoxelTerrain(terrain)
		crowd.SetPathSystem(loadedSystem)
	end
	-- The saved carousel's joins are committed with the network: its station stands in the path
	-- join registry, placed with its gates, before the network is.
	for _ = 1, 300 do
		local ride = FindWorldEntity('FlatRide_Carousel', 1024)
		local group = ride and paths:GetPathJoinPartGroupIDFromEntityID(ride)
		if group and group ~= -1 then
			break
		end
		coroutine.yield()
	end
	step('network', AwaitRequests(paths:CompleteWorldSerialisationLoad(terrain)))
	step('primary is the loaded system', loadedSystem ~= nil and paths:GetPrimaryPathSystemEntityID() == loadedSystem)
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
end

return ParkWorld
