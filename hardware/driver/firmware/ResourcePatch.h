#pragma once
// The patch of an older unit from a unit resource file: its code, driver, trap patches,
// FPGA configuration and classes loaded through the root object, after a restart when the
// unit runs another patch.
#include "base/string/KelString.h"
#include "hardware/driver/unit/Container.h"

class ResourceSource;
class TSplashWindow;

// Applied when the file's patch runs on the unit afterwards (or already did). A file without
// its time stamp or version raises TorvelError; a file too old, a failed load or a unit that
// does not settle after its restart give a patch not applied.
FirmwareUpdater::Patch PatchFromResourceFile(Container& root, const Kel::String& path, TSplashWindow* splash);

// The same from a resource map already read; the path names the file in the user's texts.
FirmwareUpdater::Patch PatchFromResourceSource(Container& root, ResourceSource& file, const Kel::String& path,
                                               TSplashWindow* splash);
