-- UI.Controllers.SignGUI: the park sign's movie ("Sign", drawn into a texture of its own that the
-- sign's model shows). It sends the movie the park's name ("SignParkName": the name token's key)
-- once the movie is open; the movie shows the token's text, so a rename shows at once.
local UIWrapper = require('UIWrapper')

local SignGUI = {}
SignGUI.__index = SignGUI
for name, method in pairs(UIWrapper) do
	if type(method) == 'function' and name ~= 'new' and name:sub(1, 2) ~= '__' then
		SignGUI[name] = method
	end
end

function SignGUI.new(module, environment)
	local self = UIWrapper.new(nil, module, 'Sign', environment)
	if not self then
		return nil
	end
	return self
end

function SignGUI:Advance()
	-- Looked up each time: the sign's wrapper belongs to its model's entity, which may outlive the
	-- game's interface, and must not keep the interface (or the name's token) alive.
	local interface = require('UI.GameInterface').Current()
	local token = interface and interface.parkName
	if token and not self.sent and self:IsOpen() then
		self.sent = true
		self:Invoke('SignParkName', token:ToString())
	end
end

return SignGUI
