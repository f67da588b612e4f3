-- A compile error: no output, the message on stderr, exit status 1.
print("never")
local x = = 1
