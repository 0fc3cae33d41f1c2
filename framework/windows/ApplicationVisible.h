#pragma once
// Whether the application shows its windows: the application setting that lets the
// program run hidden (for instance when another program drives it).
namespace Kel {

// Application settings that the application object resets at every start.
inline constexpr char16_t kAppSettingVisible[] = u"kel\\application\\visible";
inline constexpr char16_t kAppSettingNotifyIcon[] = u"kel\\application\\notifyicon";
inline constexpr char16_t kAppSettingNoMonitorMode[] = u"kel\\application\\nomonitormode";

// "kel\application\visible" of the application settings; true when the value is absent or
// the application object or its settings cannot be had. The settings are asked for once
// they exist and kept from then on.
bool IsApplicationVisible();

// Drops the kept settings, so that the next IsApplicationVisible asks the application
// again (tests that register one application after another).
void ForgetApplicationVisibleSettings();

} // namespace Kel
