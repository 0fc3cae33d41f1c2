#pragma once
// The enabler files beside the program: which one a newer unit gets, and applying one.
#include <cstdint>

#include "base/string/KelString.h"
#include "hardware/driver/unit/Container.h"

class TVConnection;

// Applies one enabler file. On success (status 0 or 8) the version (the image's first four
// bytes, read big-endian as a packed version number) and the version key are set. A unit
// that restarts is reconnected and given the file again, at most 3 times; a file that
// cannot be read gives status 11.
bool ApplyEnablerFile(const Kel::String& path, TVConnection& connection, uint32_t& version, uint32_t& versionKey,
                      int& status);

// Chooses between the debug and the normal enabler file of the base path (relative to the
// program's folder, never to the working folder) and applies it; neither present gives
// status 11. When both are there the debug file wins, and the user is told once per run.
bool ApplyEnabler(const Kel::String& basePath, TVConnection& connection, uint32_t& version, uint32_t& versionKey,
                  int& status, DriverBoxIdSource boxIds = &DriverBoxId);

// Whether the warning about the debug file has been shown in this run; tests reset it.
void ForgetDebugEnablerWarning();

// A file of the program's folder (backslashes or slashes between the parts); empty when the
// program's folder cannot be told.
Kel::String ProgramFile(const Kel::String& relative);
