-- Worlds.Park: the park world's script. Its Load runs as a coroutine over the load's frames; the
-- park has nothing of its own to set up yet, so it notes the load and ends.
local ParkWorld = {}

function ParkWorld:Load(loader)
	self.loadedName = loader:GetWorldName()
	coroutine.yield()
	self.loaded = true
end

function ParkWorld:Activate()
	self.active = true
end

function ParkWorld:Deactivate()
	self.active = false
end

function ParkWorld:Unload()
	self.loaded = false
end

return ParkWorld
