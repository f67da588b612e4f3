-- Scenario.SelfChecks: its presence in the start-up content asks the program for its own
-- self-checks beside the scenario's scripts (the park's ground model and a mesh path across it,
-- the script save read back, the scenery data, the park script's entities and interface texts).
return { scenario = 'selfcheck' }
