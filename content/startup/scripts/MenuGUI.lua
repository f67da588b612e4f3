-- UI.Controllers.MenuGUI: the park's menu. It wraps the "Menu" movie, sends it the park's name
-- ("MenuParkName": the name token's key and its text) once the movie is open and again whenever
-- the text changes (the movie renames the token itself once a typed name is verified), sends it
-- the park's rides ("MenuRides": the entity-name tokens the park's world gave the interface,
-- whose names the movie reads) once each time it opens, and pulls its "MenuButton" events:
-- "resume" closes the menu, "quit" asks the game to quit.
local UIWrapper = require('UIWrapper')

local MenuGUI = {}
MenuGUI.__index = MenuGUI
for name, method in pairs(UIWrapper) do
	if type(method) == 'function' and name ~= 'new' and name:sub(1, 2) ~= '__' then
		MenuGUI[name] = method
	end
end

function MenuGUI.new(module, environment)
	local self = UIWrapper.new(nil, module, 'Menu', environment)
	if not self then
		return nil
	end
	self.events = self:GetEventListener('MenuButton')
	self.interface = environment.interface
	return self
end

function MenuGUI:SendParkName()
	local token = self.interface and self.interface.parkName
	if not token then
		return
	end
	local text = token:GetText()
	if text == self.shownName then
		return
	end
	if self.shownName then
		print('Menu: park name ' .. text)
	end
	self.shownName = text
	self:Invoke('MenuParkName', token:ToString(), text)
end

function MenuGUI:SendRides()
	local tokens = self.interface and self.interface.rideNames
	if not tokens then
		return
	end
	self.ridesSent = true
	self:Invoke('MenuRides', (table.unpack or unpack)(tokens))
end

function MenuGUI:Advance()
	while true do
		local name, button = self.events:PullNextEvent()
		if not name then
			break
		end
		if button == 'resume' and self.interface then
			self.interface:CloseWindow('Menu')
			return
		elseif button == 'quit' then
			print('Menu: quit')
			api.game.Quit()
		end
	end
	if self:IsOpen() then
		self:SendParkName()
		if not self.ridesSent then
			self:SendRides()
		end
	else
		self.ridesSent = nil
	end
end

return MenuGUI
