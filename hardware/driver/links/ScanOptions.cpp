/*
 * Keeps the one record that decides what the start-up scan looks at. The first reader pulls the
 * per-user settings into it through a replaceable source, and the switches then set or clear bits
 * in the same mask. Because a switch triggers that read itself before changing anything, the
 * settings cannot overwrite it later. Unit keys are lower-cased on the way in, and lookups compare
 * them exactly.
 */
#include "hardware/driver/links/ScanOptions.h"

#include <algorithm>
#include <utility>

#include "base/bootlog/BootLog.h"
#include "framework/appinterfaces/Application.h"
#include "platform/comrt/ClassObjects.h"

namespace {

ScanOptions& Record()
{
    static ScanOptions record;
    return record;
}

// Asks the application's class object for the settings. A failure at either step gives a null
// pointer, which callers take as having no settings.
Kel::COMPtr<IXMLSettings> ApplicationUserSettings()
{
    Kel::COMPtr<IQuonApplication> application;
    if (FAILED(CoGetClassObject(Quon::CLSID_QuonApplication, CLSCTX_LOCAL_SERVER, nullptr, IQuonApplication::iid,
                                application.ClearForOutputVoid())) ||
        !application)
        return {};
    Kel::COMPtr<IXMLSettings> settings;
    if (FAILED(application->GetUserSettings(settings.ClearForOutput())))
        return {};
    return settings;
}

ScanSettingsSource& SettingsSource()
{
    static ScanSettingsSource source;
    return source;
}

bool Contains(const Kel::String& text, std::u16string_view part) { return text.View().find(part) != text.View().npos; }

} // namespace

// Changes only A to Z, so the result does not depend on the locale; other characters stay as they
// are.
Kel::String LowerCasedKey(const Kel::String& key)
{
    std::u16string text = key.ToU16String();
    for (char16_t& ch : text)
        if (ch >= u'A' && ch <= u'Z')
            ch = static_cast<char16_t>(ch - u'A' + u'a');
    return Kel::String(std::u16string_view(text));
}

bool ScanOptions::Accepts(const Kel::String& key) const
{
    if (specificUnits.empty())
        return true;
    if (key.IsEmpty())
        return false;
    // An exact comparison: the caller must pass a key already lower-cased, as the stored ones are.
    return std::find(specificUnits.begin(), specificUnits.end(), key) != specificUnits.end();
}

void ScanOptions::AddSpecificUnit(const Kel::String& key) { specificUnits.push_back(LowerCasedKey(key)); }

ScanOptions& GetScanOptions() { return Record(); }

// Returns the source that was installed before, so a caller can put it back afterwards.
ScanSettingsSource SetScanSettingsSource(ScanSettingsSource source)
{
    return std::exchange(SettingsSource(), std::move(source));
}

Kel::COMPtr<IXMLSettings> ScanSettings()
{
    // An empty function counts as no source and leads to the application's own settings.
    if (const ScanSettingsSource& source = SettingsSource())
        return source();
    return ApplicationUserSettings();
}

void ReadScanOptions()
{
    ScanOptions& options = Record();
    if (options.optionsRead)
        return;
    // Set before the settings are fetched, so a failed fetch is not tried again until the record
    // is reset.
    options.optionsRead = true;
    Kel::COMPtr<IXMLSettings> settings = ScanSettings();
    options.skipList = Kel::String();
    if (settings) {
        Kel::String list;
        if (SUCCEEDED(settings->GetString(Kel::String(kSkipListPath).Interface(), list.OutArg())))
            options.skipList = list;
    }
    // A plain substring search that respects case: "SCSI,USB," sets both skips, "scsi" sets none.
    // Bits are only added here, so those already in the mask stay.
    if (Contains(options.skipList, u"SCSI")) {
        options.skipMask |= ScanOptions::kSkipScsi;
        BootLogLine(u"  Skip SCSI set from options");
    }
    if (Contains(options.skipList, u"USB"))
        options.skipMask |= ScanOptions::kSkipUsb;
    if (Contains(options.skipList, u"PCI")) {
        options.skipMask |= ScanOptions::kSkipPci;
        BootLogLine(u"  Skip PCI set from options");
    }
    LONG analysis = 0;
    if (settings && SUCCEEDED(settings->GetInt32(Kel::String(kSkipScanPath).Interface(), &analysis)))
        options.analysisSetting = analysis;
    // Without settings, or when the value cannot be read, the number already in the record
    // decides.
    if (options.analysisSetting != 0) {
        options.skipMask |= ScanOptions::kAnalysisMode;
        BootLogLine(u"  Analysis mode set from options");
    }
}

bool IsAnalysisMode()
{
    ReadScanOptions();
    return Record().Skips(ScanOptions::kAnalysisMode);
}

void ApplyScanSwitch(int switchNumber)
{
    ReadScanOptions();
    uint32_t& mask = Record().skipMask;
    switch (switchNumber) {
    case kSwitchNoScsi:
        mask |= ScanOptions::kSkipScsi;
        BootLogLine(u"  Skip SCSI set");
        break;
    case kSwitchNoUsb:
        mask |= ScanOptions::kSkipUsb;
        BootLogLine(u"  Skip USB set");
        break;
    case kSwitchAnalysis:
        mask |= ScanOptions::kAnalysisMode;
        BootLogLine(u"  Analysis mode set");
        break;
    case kSwitchScsi:
        // Analysis mode has to go too, or it would still stop the whole scan. With all of the
        // first three bits set, 7 becomes 4: only the USB skip remains.
        mask &= ~uint32_t(ScanOptions::kAnalysisMode | ScanOptions::kSkipScsi);
        BootLogLine(u"  Scan SCSI set");
        break;
    case kSwitchUsb:
        mask &= ~uint32_t(ScanOptions::kAnalysisMode | ScanOptions::kSkipUsb);
        BootLogLine(u"  Scan USB set");
        break;
    default:
        break;
    }
}

void AddSpecificUnit(const Kel::String& text)
{
    std::u16string line(u"  Matching specific Dravex ");
    line += text.View();
    BootLogLine(line);
    Record().AddSpecificUnit(text);
}

void ResetScanOptions() { Record() = ScanOptions(); }
