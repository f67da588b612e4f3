-- UI.Controllers.ParkInfoGUI: the park's information window. It wraps the "ParkInfo" movie, which
-- registers with the window manager and sits at the bottom left of the screen by itself.
local UIWrapper = require('UIWrapper')

local ParkInfoGUI = {}
ParkInfoGUI.__index = ParkInfoGUI
for name, method in pairs(UIWrapper) do
	if type(method) == 'function' and name ~= 'new' and name:sub(1, 2) ~= '__' then
		ParkInfoGUI[name] = method
	end
end

function ParkInfoGUI.new(module, environment)
	return UIWrapper.new(nil, module, 'ParkInfo', environment)
end

return ParkInfoGUI
