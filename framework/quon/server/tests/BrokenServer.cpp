// A shared library in the framework's place that lacks its entry point.
extern "C" int QuonBrokenServerMarker() { return 0; }
