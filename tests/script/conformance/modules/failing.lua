error("failing module", 0)
