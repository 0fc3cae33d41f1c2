// Nothing: the fixture is only configured, never built.
