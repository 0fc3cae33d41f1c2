#pragma once
// Whether the application shows its windows: the application setting that lets the
// program run hidden (for instance when another program drives it).
namespace Kel {

// "kel\application\visible" of the application settings; true when the value is absent or
// the application object or its settings cannot be had. The settings are asked for once
// they exist and kept from then on.
bool IsApplicationVisible();

// Drops the kept settings, so that the next IsApplicationVisible asks the application
// again (tests that register one application after another).
void ForgetApplicationVisibleSettings();

} // namespace Kel
