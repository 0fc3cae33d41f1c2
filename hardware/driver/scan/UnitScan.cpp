/*
 * Finds units on the allowed links, builds an object for each and keeps the objects in one owned
 * list that the report and query functions walk. ScanUnits takes device names from the connection
 * factory and hands each to ScanOne, which opens, checks, builds and adds the unit, or reports why
 * it could not. The list and g_scanned are shared state: a finished scan sets the flag and
 * ReleaseUnits clears it together with the list. EnsureUnitsScanned uses both to decide whether a
 * scan is due.
 */
#include "hardware/driver/scan/UnitScan.h"

#include <stdexcept>
#include <utility>

#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/text/FormatStream.h"
#include "hardware/driver/links/ConnectionError.h"
#include "hardware/driver/links/ScanOptions.h"
#include "hardware/driver/links/TVConnectionFactory.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/driver/scan/ScannedUnit.h"
#include "hardware/driver/statics/DriverStatics.h"
#include "hardware/driver/unit/Container.h"
#include "hardware/unit/SError.h"
#include "platform/ui/frames/SplashWindow.h"

namespace {

constexpr UINT kFoundText = 19713;
constexpr UINT kUnsupportedText = 19747;
constexpr UINT kUnsupportedCaption = 19748;
constexpr UINT kLoadFailedCaption = 19749;
constexpr UINT kCommsErrorText = 19750;
constexpr UINT kInternalErrorText = 19751;
constexpr UINT kUndiagnosedText = 19752;
constexpr int kWrapWidth = 70;
constexpr UINT kWarningBox = 0x30; // the warning icon with an OK button
// Handed to WrapLines with the wrap width, for the internal error text.
constexpr char16_t kBreakChars[] = u" \t,.\\;:?]})!/|";

// Set after a whole scan, so ScanOne looks for units that are already open in later scans and not
// in the first.
bool g_scanned = false;
DriverBoxIdSource g_boxIds = &DriverBoxId;

// The static is created on first use, so a maker can be set even during static initialisation
// elsewhere. The reference lets SetUnitMaker replace it in place.
UnitMaker& Maker()
{
    static UnitMaker maker = &MakeScannedUnit;
    return maker;
}

void LogLine(std::u16string_view start, const Kel::String& rest)
{
    std::u16string line(start);
    line += rest.View();
    BootLogLine(line);
}

bool Contains(const Kel::String& text, std::u16string_view part) { return text.View().find(part) != text.View().npos; }

Kel::String WithText(UINT id, const Kel::String& value)
{
    Kel::OFormatStringStream format(DriverText(id));
    format << value;
    return format.str();
}

// With no identifier source set, the box's local number serves as its identifier.
void ShowBox(ScanBox box, const Kel::String& text, UINT caption)
{
    Kel::MessageBoxCall call;
    call.text = text;
    call.caption = DriverText(caption);
    call.style = kWarningBox;
    call.boxId = g_boxIds ? g_boxIds(box) : uint32_t(box);
    Kel::AppMessageBox(call);
}

// A unit whose object could not be built: one box and one log line, by the kind of failure.
void ReportLoadFailure()
{
    // Raises the exception being handled once more to sort it by type. This must therefore be
    // called from inside a catch block; with no active exception, the bare throw ends the program.
    try {
        throw;
    } catch (const TorvelError& error) {
        ShowBox(kUnitErrorBox, error.Text(), kLoadFailedCaption);
        LogLine(u"  Load failed: ", error.Text());
    } catch (const ConnectionError& error) {
        const Kel::String text = error.Text();
        ShowBox(kConnectionErrorBox, text, kLoadFailedCaption);
        LogLine(u"  Load failed: ", text);
    } catch (const SError& error) {
        const Kel::String name(SError::CodeName(error.Code()));
        if (error.Code() == SError::CommsError) {
            ShowBox(kCommsErrorBox, DriverText(kCommsErrorText), kLoadFailedCaption);
        } else {
            Kel::String text = WithText(kInternalErrorText, name);
            // The text is wrapped for the box alone; the log line below gets just the code's name.
            text.WrapLines(kWrapWidth, Kel::String(u"\n"), Kel::String(kBreakChars));
            ShowBox(kInternalErrorBox, text, kLoadFailedCaption);
        }
        LogLine(u"  Load failed: ", name);
    } catch (...) {
        ShowBox(kUndiagnosedBox, DriverText(kUndiagnosedText), kLoadFailedCaption);
        BootLogLine(u"  Load failed for undiagnosed reason.");
    }
}

// Units are matched by connection name. A unit without a connection never matches.
bool AlreadyOpen(const TVConnection& connection)
{
    const Kel::String name = connection.Name();
    CIArray<DXGlobal>& units = mDXGlobals();
    for (int32_t i = 0; i < units.Count(); ++i)
        if (const TVConnection* open = units[i]->GetConnection(); open && open->Name() == name)
            return true;
    return false;
}

void ScanOne(const Kel::String& name, TSplashWindow* splash)
{
    LogLine(u"  Trying to open ", name);
    std::unique_ptr<TVConnection> connection = TVConnectionFactory::Create(name);
    if (!connection)
        return;
    // The connection is compared before it is moved into the maker. Returning here destroys the
    // new one and leaves the open unit as it is.
    if (g_scanned && AlreadyOpen(*connection))
        return;
    if (!Contains(name, u"KEL     Dravex") && !Contains(name, u"USB")) {
        // A failed search becomes -1 in the cast, and the whole name is shown. For "SCSI:1.4\KEL
        // Other" the position is 9, so the text shown is "KEL     Other".
        const int kel = static_cast<int>(name.View().find(u"KEL"));
        const Kel::String part = kel < 0 ? name : name.Mid(kel, name.Length() - kel);
        ShowBox(kUnsupportedUnitBox, WithText(kUnsupportedText, part), kUnsupportedCaption);
        LogLine(u"  Unsupported KEL device: ", part);
        return;
    }
    if (splash) {
        BootLogLine(u"SplashText: Found a Dravex");
        splash->SetText(DriverText(kFoundText).c_str());
    }
    std::unique_ptr<DXGlobal> unit;
    try {
        // A missing maker or an empty result raises std::logic_error, which ReportLoadFailure
        // shows as an undiagnosed failure. The scan then goes on with the next name.
        const UnitMaker& maker = Maker();
        if (!maker)
            throw std::logic_error("no unit maker");
        unit = maker(std::move(connection), name, splash);
        if (!unit)
            throw std::logic_error("no unit object");
    } catch (...) {
        unit.reset();
        ReportLoadFailure();
        return;
    }
    // The list takes ownership here; ReleaseUnits deletes the object.
    mDXGlobals().Add(unit.release());
}

} // namespace

CIArray<DXGlobal>& mDXGlobals() { return DriverStatics::Units(); }

bool UnitsScanned() { return g_scanned; }

UnitMaker SetUnitMaker(UnitMaker maker) { return std::exchange(Maker(), std::move(maker)); }

DriverBoxIdSource SetScanBoxIds(DriverBoxIdSource source) { return std::exchange(g_boxIds, source); }

void ScanUnits(TSplashWindow* splash)
{
    // The comma expression runs ReadScanOptions first and passes the result of GetScanOptions, so
    // the factory gets options that have been read.
    auto factory = std::make_unique<TVConnectionFactory>((ReadScanOptions(), GetScanOptions()));
    factory->SetPattern(Kel::String(TVConnectionFactory::kScanPattern));
    // An empty name ends the enumeration.
    for (Kel::String name = factory->NextDeviceName(); !name.IsEmpty(); name = factory->NextDeviceName())
        ScanOne(name, splash);
    // Set even when no unit was found. The empty list still makes EnsureUnitsScanned scan again.
    g_scanned = true;
    factory.reset();
}

void EnsureUnitsScanned(TSplashWindow* splash)
{
    if (!g_scanned || mDXGlobals().Count() == 0)
        ScanUnits(splash);
}

void CheckUnitIndex(int32_t index)
{
    EnsureUnitsScanned(nullptr);
    if (index >= mDXGlobals().Count())
        throw XKel(Kel::String(u"Invalid mDXGlobals index"), kInvalidUnitIndex);
}

bool WriteUnitReports(Kel::WOStream& stream, bool verbose)
{
    CIArray<DXGlobal>& units = mDXGlobals();
    for (int32_t i = 0; i < units.Count(); ++i) {
        // The separator goes before each unit but the first, so one unit alone gets none.
        if (i > 0)
            stream << u"\r\n";
        units[i]->WriteConfigurationReport(stream, verbose);
    }
    return units.Count() > 0;
}

void WriteFrontEndReports(Kel::WOStream& stream, bool verbose)
{
    CIArray<DXGlobal>& units = mDXGlobals();
    for (int32_t i = 0; i < units.Count(); ++i)
        units[i]->WriteFrontEndReport(stream, verbose);
}

void WritePodReports(Kel::WOStream& stream, bool verbose)
{
    CIArray<DXGlobal>& units = mDXGlobals();
    for (int32_t i = 0; i < units.Count(); ++i)
        units[i]->WritePodReport(stream, verbose);
}

bool IsAnyUnitSampling()
{
    CIArray<DXGlobal>& units = mDXGlobals();
    for (int32_t i = 0; i < units.Count(); ++i)
        if (units[i]->IsSampling())
            return true;
    return false;
}

void ReleaseUnits()
{
    CIArray<DXGlobal>& units = mDXGlobals();
    const int32_t count = units.Count();
    for (int32_t i = 0; i < count; ++i) {
        DXGlobal* unit = units[i];
        // The slot is cleared before the delete, so the list holds no pointer to a unit being
        // destroyed. The entries are removed after the loop, which keeps the indexes steady while
        // it runs.
        units.At(i) = nullptr;
        delete unit;
    }
    units.RemoveRange(0, count, false);
    g_scanned = false;
}
