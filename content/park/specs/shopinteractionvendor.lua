-- The vendor who serves at a shop's counter: the shop, how long a service takes in seconds, and
-- the timer it starts with.
return {
    Properties = {
        {Name = "Shop", Type = "entity"},
        {Name = "ServiceTime", Type = "float", Default = 0},
        {Name = "Timer", Type = "float", Default = 0},
    },
}
