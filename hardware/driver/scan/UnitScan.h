#pragma once
// The units of the run: the start-up scan opens every unit it recognises on the links the
// scan options allow and keeps its unit-global object in one list, in the order found.
// Every unit that cannot be loaded is told to the user in a message box and the scan goes
// on with the next. Later scans run only while the list is empty.
#include <cstdint>
#include <functional>
#include <memory>

#include "base/containers/PointerArray.h"
#include "base/string/KelString.h"
#include "base/text/WideStream.h"
#include "hardware/unit/DXGlobal.h"

class TSplashWindow;
class TVConnection;
class TWindow;
class ScanSkipDialog;

// The unit list, owned; the index is the order of finding.
CIArray<DXGlobal>& mDXGlobals();
// Whether a scan has run.
bool UnitsScanned();

// Builds a unit's object from its connection (which it takes over), its name and the
// splash window; raises what the unit's set-up raises.
using UnitMaker =
    std::function<std::unique_ptr<DXGlobal>(std::unique_ptr<TVConnection> connection, const Kel::String& name,
                                            TSplashWindow* splash)>;
// Returns the previous maker. The program's builds a DXGlobalsS (MakeScannedUnit); without
// one a recognised unit cannot be built and counts as an undiagnosed failure.
UnitMaker SetUnitMaker(UnitMaker maker);

// The message boxes of the scan, by local number in the driver's box family.
enum ScanBox : uint16_t {
    kUnsupportedUnitBox = 0,
    kUnitErrorBox = 1,
    kConnectionErrorBox = 2,
    kCommsErrorBox = 3,
    kInternalErrorBox = 4,
    kUndiagnosedBox = 5,
};

// The boxes' identifiers come from the framework; a test without it gives its own source.
using ScanBoxIdSource = uint32_t (*)(uint16_t number);
ScanBoxIdSource SetScanBoxIds(ScanBoxIdSource source);

void ScanUnits(TSplashWindow* splash);
// Scans when no scan has run yet or the list is empty; the entry of the start-up and of
// every later request to scan.
void EnsureUnitsScanned(TSplashWindow* splash = nullptr);
// Scans first when needed; an index at or beyond the count raises XKel 0x80048210.
void CheckUnitIndex(int32_t index);
inline constexpr HRESULT kInvalidUnitIndex = ToHResult(0x80048210);

// Every unit's configuration report in list order, "\r\n" between units; true when at least
// one unit was written.
bool WriteUnitReports(Kel::WOStream& stream, bool verbose);
void WriteFrontEndReports(Kel::WOStream& stream, bool verbose);
void WritePodReports(Kel::WOStream& stream, bool verbose);
bool IsAnyUnitSampling();

// The scan options dialog, modal over the parent; every unit then gets the USB
// compatibility choice, whether the dialog was confirmed or not.
void ShowScanOptionsDialog(TWindow* parent);
// The same with the dialog given (tests drive it).
void ShowScanOptionsDialog(ScanSkipDialog& dialog);

// The units are destroyed in list order (at the program's end); the list is unscanned again.
void ReleaseUnits();
