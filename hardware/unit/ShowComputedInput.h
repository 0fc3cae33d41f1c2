#pragma once
// Whether the user keeps computed-input settings, from the per-user setting
// "kel\kymar\show_comp_input" (true when it is not set). The one reader of that setting.
struct IXMLSettings;

// Reads the given settings; null settings count as unset.
bool ShowComputedInput(IXMLSettings* userSettings);
// Reads the application's per-user settings; true without an application.
bool ShowComputedInput();
