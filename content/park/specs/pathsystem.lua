-- A path network: the component carries no settings, the path system manager makes the network.
return {
    Properties = {},
}
