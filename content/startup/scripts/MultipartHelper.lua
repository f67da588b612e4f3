-- The guests' looks. The spawner calls GenerateRandomSeed once per guest, with the guest's body
-- code ("C", "T" or "A" for child, teen or adult, then "M" or "F"), and passes the seed on as the
-- guest's "VisualsSeed"; the visuals creator later builds the guest's parts from the body code
-- and that seed. One instance serves a world.
local MultipartHelper = {}
MultipartHelper.__index = MultipartHelper

local kBodyCodes = { CM = true, CF = true, TM = true, TF = true, AM = true, AF = true }
local kDrawBits = 20
local kDrawMax = (1 << kDrawBits) - 1

function MultipartHelper.new(module)
	return setmetatable({ seedsDrawn = 0 }, module)
end

-- The engine's random streams keep a run's seeds reproducible; without them, the script's own.
local function Draw(self)
	local random = api and api.random
	if random then
		if not self.stream then
			self.stream = random.Create()
			random.Seed(self.stream)
		end
		return random.Get(self.stream, 0, kDrawMax)
	end
	return math.random(0, kDrawMax)
end

-- Sixty random bits, never 0; 0 for a body code no guest has.
function MultipartHelper:GenerateRandomSeed(bodyCode)
	if not kBodyCodes[bodyCode] then
		return 0
	end
	local seed = (Draw(self) << (2 * kDrawBits)) | (Draw(self) << kDrawBits) | Draw(self)
	self.seedsDrawn = self.seedsDrawn + 1
	if seed == 0 then
		seed = 1
	end
	return seed
end

-- Queues the guest's child "Visuals" with its body parts from the body code's prefab, counted on
-- the token, so that the visuals creator can tell when they all exist. The seed will choose
-- among the body code's variants once there are several.
function MultipartHelper:GeneratePeep(bodyCode, seed, guest, token)
	if not kBodyCodes[bodyCode] or not (api and api.entity) then
		return
	end
	api.entity.InstantiatePrefab("GuestVisuals_" .. bodyCode, "Visuals", token, nil, guest)
	self.peepsMade = (self.peepsMade or 0) + 1
end

return MultipartHelper
