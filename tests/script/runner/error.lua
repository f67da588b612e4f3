-- A run-time error: the message and a traceback on stderr, exit status 1.
local function fail(t)
  return t.missing.field
end
print("before")
fail({})
