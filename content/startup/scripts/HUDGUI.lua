-- UI.Controllers.HUDGUI: the park's top bar. It wraps the "HUD" movie; once a park minute, and
-- when a value shown changes within it, it sends the movie "ParkStatus" with the cash, guests,
-- rating and time as string tokens (the localised labels with the values appended) and the cash as
-- a number; it pulls the movie's "HUDButton" events: "pause" and "speed" act as the game's own
-- buttons, "openPark" opens or closes the park, "Menu" (the movie's "UI_Menu" hot key) opens or
-- closes the park's menu.
local UIWrapper = require('UIWrapper')

-- The wrapper's methods are copied in rather than inherited through UIWrapper's class table,
-- which answers every key (absent ones too) through itself; its metamethods stay the box's.
local HUDGUI = {}
HUDGUI.__index = HUDGUI
for name, method in pairs(UIWrapper) do
	if type(method) == 'function' and name ~= 'new' and name:sub(1, 2) ~= '__' then
		HUDGUI[name] = method
	end
end

-- Digits in groups of three, the sign before them.
local function Grouped(value)
	local digits = tostring(math.abs(math.tointeger(value) or 0))
	local out = digits:reverse():gsub('(%d%d%d)', '%1,'):reverse()
	if out:sub(1, 1) == ',' then
		out = out:sub(2)
	end
	return (value < 0 and '-' or '') .. out
end

function HUDGUI.new(module, environment)
	local self = UIWrapper.new(nil, module, 'HUD', environment)
	if not self then
		return nil
	end
	self.events = self:GetEventListener('HUDButton')
	self.uiManager = environment.uiManager
	self.game = environment.game
	return self
end

-- The park's status as the movie shows it; nil before the park's interfaces are there.
function HUDGUI:Status()
	local apis = api.world.GetWorldAPIs()
	if not (apis and apis.money and apis.guests and apis.park) then
		return nil
	end
	local hour, minute = apis.park.GetTimeOfDay()
	return apis.money.GetCash(), apis.guests.GetNumGuests(), apis.park.GetParkRating(), hour, minute
end

function HUDGUI:SendStatus()
	local cash, guests, rating, hour, minute = self:Status()
	if not cash then
		return
	end
	local shown = string.format('%d %d %d %d:%d', cash, guests, rating, hour, minute)
	if shown == self.shown then
		return
	end
	local ui = self.uiManager
	local texts = {
		ui:GetNewStringToken('HUDCashLabel', Grouped(cash)),
		ui:GetNewStringToken('HUDGuestsLabel', Grouped(guests)),
		ui:GetNewStringToken('HUDRatingLabel', tostring(math.tointeger(rating) or rating)),
		ui:GetNewStringToken('HUDTimeLabel', string.format('%02d:%02d', hour, minute)),
	}
	for i = 1, 4 do
		if not texts[i] then
			return
		end
	end
	self.shown = shown
	-- The movie shows the new tokens' texts; the earlier ones go once nothing holds them.
	self.tokens = texts
	self:Invoke('ParkStatus', texts[1]:ToString(), texts[2]:ToString(), texts[3]:ToString(), texts[4]:ToString(), cash)
end

function HUDGUI:PullButtons()
	local park = (api.world.GetWorldAPIs() or {}).park
	while true do
		local name, button = self.events:PullNextEvent()
		if not name then
			return
		end
		local game = self.game
		if button == 'pause' and game and game.TogglePause then
			game:TogglePause()
		elseif button == 'speed' and game and game.NextSpeed then
			game:NextSpeed()
		elseif button == 'openPark' and park then
			park.SetParkOpenForGuests(not park.IsParkOpenForGuests())
			print('HUD: park ' .. (park.IsParkOpenForGuests() and 'opened' or 'closed'))
		elseif button == 'Menu' then
			local interface = require('UI.GameInterface').Current()
			if interface then
				interface:ToggleMenu()
			end
		end
	end
end

function HUDGUI:Advance()
	self:PullButtons()
	if self:IsOpen() then
		self:SendStatus()
	end
end

return HUDGUI
