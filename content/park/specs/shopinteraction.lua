-- A shop's counter: where the served guests stand and where they gather when they leave.
return {
    Properties = {
        {Name = "ServicePointEntity", Type = "entity"},
        {Name = "ExitPointEntity", Type = "entity"},
    },
}
