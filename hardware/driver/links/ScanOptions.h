#pragma once
// What the start-up scan is to look at: transports to skip and, when any are named, the
// only units to take. One record serves the whole run: the per-user settings are read into
// it once, and the command-line switches change it after that, so a switch always wins
// over the settings.
#include <cstdint>
#include <functional>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"

struct IXMLSettings;

struct ScanOptions {
    enum SkipBits : uint32_t {
        kAnalysisMode = 1, // no unit at all
        kSkipScsi = 2,
        kSkipUsb = 4,
        kSkipPci = 8,
    };

    uint32_t skipMask = 0;
    // The stored "skipscan" value; not 0 asks for analysis mode.
    int32_t analysisSetting = 0;
    // The stored transports to skip, each followed by a comma ("SCSI,USB,").
    Kel::String skipList;
    // True when the user chose the most compatible USB mode.
    int32_t usbCompatibility = 0;
    // Match keys of the specific units, lower-cased: a quoted SCSI address ("\"1.3\"") or a
    // quoted USB serial part. Empty takes every unit.
    std::vector<Kel::String> specificUnits;
    bool optionsRead = false;

    bool Skips(uint32_t bit) const { return (skipMask & bit) != 0; }
    // Whether a unit of this key is to be taken; a unit without a key matches only an empty
    // list.
    bool Accepts(const Kel::String& key) const;
    // Adds a key, lower-cased.
    void AddSpecificUnit(const Kel::String& key);
};

// The key text lower-cased (ASCII letters; keys are addresses and serial numbers).
Kel::String LowerCasedKey(const Kel::String& key);

// The settings paths of the scan options.
inline constexpr char16_t kSkipListPath[] = u"kel\\torvel_connect\\skiplist";
inline constexpr char16_t kSkipScanPath[] = u"kel\\torvel_connect\\skipscan";

// The switches of the command line, by number.
enum ScanSwitch : int {
    kSwitchNoScsi = 0,
    kSwitchNoUsb = 1,
    kSwitchAnalysis = 2,
    kSwitchScsi = 3, // clears analysis mode and the SCSI skip
    kSwitchUsb = 4,  // clears analysis mode and the USB skip
};

// The record of the run.
ScanOptions& GetScanOptions();
// Reads the per-user settings into the record, once per run; later calls do nothing.
void ReadScanOptions();
bool IsAnalysisMode();
// Reads the settings first, so that the switch overrides them; numbers outside 0-4 do nothing.
void ApplyScanSwitch(int switchNumber);
// A key as the command line gives it (quotes kept); compared without case.
void AddSpecificUnit(const Kel::String& text);

// Where the scan options find the per-user settings: by default the application's; null
// when there are none.
using ScanSettingsSource = std::function<Kel::COMPtr<IXMLSettings>()>;
ScanSettingsSource SetScanSettingsSource(ScanSettingsSource source);
Kel::COMPtr<IXMLSettings> ScanSettings();
// Back to an unread record (each test starts from it).
void ResetScanOptions();
