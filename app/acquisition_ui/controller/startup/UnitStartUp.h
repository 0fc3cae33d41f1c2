#pragma once
// The hardware side of the program's start-up: whether to look for units at all, the scan
// passes under the hardware claim shared with other programs, the question to the user when
// no unit can be used, the unit class object with the units found and the unit new
// documents start on; and the start-up options command.
#include <cstdint>
#include <functional>

#include "base/string/KelString.h"
#include "framework/interfaces/QuonLib.h"
#include "framework/interfaces/SettingsRegistrar.h"

class TSplashWindow;
class TWindow;

namespace Kymar {

inline constexpr char16_t kHardwareMutexName[] = u"KelvaneDravexMutex";
inline constexpr char16_t kHardwareOwnerName[] = u"Kymar";
inline constexpr char16_t kEnableSamplingKey[] = u"EnableSampling";
// The event offered to the application's listeners before the connection dialog shows, and
// the identifier of the question.
inline constexpr TQuonId kUnitUnavailableEvent = 0x80010005;
inline constexpr uint32_t kUnitUnavailableBoxId = 0x800B0005;

// Answers of the connection dialog (and of a listener in its place).
enum ConnectAnswer : int {
    kAnswerAnalysis = 1,
    kAnswerQuit = 2,
    kAnswerResetScsi = 4,
    kAnswerScanAgain = 101,
    kAnswerContinue = 102,
};

// What the start-up scan asks of the unit layer.
class StartUpDriver {
public:
    virtual ~StartUpDriver() = default;
    // The unit layer's start-up configuration asks for analysis mode.
    virtual bool AnalysisModeAsked() = 0;
    // Scans for units; may throw ConnectionError, TorvelError or XKel.
    virtual void ScanForUnits(TWindow* owner, TSplashWindow* splash) = 0;
    virtual int32_t UnitCount() = 0;
    // The SCSI host adapters the SCSI layer reports; 0 when it cannot be set up.
    virtual int32_t ScsiAdapterCount() = 0;
    virtual void ResetScsiAdapter(int32_t index) = 0;
};
// The driver's scan, scan options and SCSI layer.
StartUpDriver& DriverStartUp();

// What the start-up asks of the application.
class StartUpSite {
public:
    virtual ~StartUpSite() = default;
    virtual StartUpDriver& Driver() = 0;
    // The framework's settings registrar, or null.
    virtual ISettingsRegistrar* Registrar() = 0;
    // The owner of the dialogs (null before the main window exists) and the splash (or null).
    virtual TWindow* MainWindow() = 0;
    virtual TSplashWindow* Splash() = 0;
    virtual bool IsApplicationVisible() = 0;
    // The application's notification interface, or null.
    virtual ISubject* Notifications() = 0;
    // The name of the hardware claim shared with the other programs.
    virtual Kel::String HardwareClaimName() { return Kel::String(kHardwareMutexName); }
};

// The hardware dialogs, set by their own library: the connection dialog (parent, message,
// flag) answering a ConnectAnswer, and the chooser of one of the units found (parent, in/out
// index) answering its button. Without a connection dialog the program goes on without
// hardware; without a chooser the preset unit stands. Each returns the previous runner.
using ConnectDialogRunner = std::function<int(TWindow* parent, const Kel::String& message, bool flag)>;
ConnectDialogRunner SetConnectDialogRunner(ConnectDialogRunner runner);
using SelectTVDialogRunner = std::function<int(TWindow* parent, int32_t& index)>;
SelectTVDialogRunner SetSelectTVDialogRunner(SelectTVDialogRunner runner);

// The start-up: false ends the program (the user chose to quit).
bool StartUpAcquisition(int fileArgumentCount, StartUpSite& site);
// The scan passes: false when the user chose to quit; true with units found or in analysis mode.
bool ScanForUnitsAtStartUp(int fileArgumentCount, StartUpSite& site);

// Whether a 32-bit value can be read under "EnableSampling".
bool SamplingEnabled(ISettingsRegistrar* registrar);
// Stores the value (the program's acquisition part does, once the framework runs).
void EnableSampling(ISettingsRegistrar* registrar);

// This program holds the hardware claim (from the pass that found units until released).
bool HoldsHardware();
void ReleaseHardwareClaim();

// The index in the unit class object of the unit new documents start on; -1 for none.
int32_t NewDocumentUnitIndex();
void SetNewDocumentUnitIndex(int32_t index);

// Before the main window exists: the control library reads the user's date and language
// settings, and the new-shell look of the hardware dialogs is set. Returns the major
// version of the system interface the look follows.
unsigned InitDialogAppearance();
bool NewShellLook();
// The system colour of the hardware dialogs' background: the button face (15) with the new
// shell look or 3-D controls, else the window colour (5).
int HardwareDialogBackgroundColour(bool threeDControls);

// The start-up options command: the unit layer's options dialog over the main window, then
// every unit found gets its resulting choice.
void ShowStartupOptions(TWindow* mainWindow);

} // namespace Kymar
