#include "app/shell/ScanOptions.h"

#include "base/bootlog/BootLog.h"

namespace Dravex {

namespace {

ScanFlags g_scanFlags;

} // namespace

void SetScanOption(int option)
{
    switch (option) {
    case kSkipScsi:
        g_scanFlags.skipScsi = true;
        BootLogLine(u"  Skip SCSI set");
        break;
    case kSkipUsb:
        g_scanFlags.skipUsb = true;
        BootLogLine(u"  Skip USB set");
        break;
    case kAnalysisMode:
        g_scanFlags.analysisMode = true;
        BootLogLine(u"  Analysis mode set");
        break;
    case kScanScsi:
        g_scanFlags.analysisMode = false;
        g_scanFlags.skipScsi = false;
        BootLogLine(u"  Scan SCSI set");
        break;
    case kScanUsb:
        g_scanFlags.analysisMode = false;
        g_scanFlags.skipUsb = false;
        BootLogLine(u"  Scan USB set");
        break;
    default:
        break;
    }
}

void MatchSpecificUnit(const Kel::String& name)
{
    std::u16string line(u"  Matching specific Dravex ");
    line += name.View();
    BootLogLine(line);
    std::u16string lower(name.View());
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    g_scanFlags.specificUnits.emplace_back(std::u16string_view(lower));
}

const ScanFlags& GetScanFlags() { return g_scanFlags; }

void ResetScanFlags() { g_scanFlags = ScanFlags(); }

} // namespace Dravex
