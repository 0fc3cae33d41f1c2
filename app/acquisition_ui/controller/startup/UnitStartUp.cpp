/*
 * Decides at start-up whether the program runs with hardware. StartUpAcquisition checks the
 * sampling setting, lets ScanForUnitsAtStartUp loop over claim, scan and question, then builds the
 * class object and picks the unit for new documents. The claim, the dialog runners and the chosen
 * index are process-wide state, so runners must be set before the start-up that should use them. A
 * claim kept by a successful scan lasts until ReleaseHardwareClaim or the next scan.
 */
#include "app/acquisition_ui/controller/startup/UnitStartUp.h"

#include <memory>
#include <string>
#include <utility>

#include "app/acquisition_ui/controller/startup/MutexHolder.h"
#include "app/acquisition_ui/controller/startup/StartupTexts.h"
#include "app/acquisition_ui/proxy/DravexClass.h"
#include "app/acquisition_ui/proxy/UnitTable.h"
#include "app/shell/QuonApplication.h"
#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "controls/grid/Grid.h"
#include "framework/client/QuonAccess.h"
#include "hardware/driver/links/ConnectionError.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/scan/UnitScan.h"
#include "platform/ui/Window.h"
#include "platform/ui/frames/SplashWindow.h"

namespace Kymar {

namespace {

// The scan's ConnectionError codes that have a name in the boot log.
constexpr int32_t kNoAspi = 8;
constexpr int32_t kNoScsi = 14;
// The system interface version from which the new shell look is used; this system's is newer.
constexpr unsigned kNewShellMajorVersion = 4;
constexpr int kButtonFaceColour = 15;
constexpr int kWindowColour = 5;

// The pointer's holder is allocated once and not deleted, so no destructor at exit touches the
// claim; giving it up early takes an explicit reset.
std::unique_ptr<Kel::MutexHolder>& HardwareClaim()
{
    static auto* claim = new std::unique_ptr<Kel::MutexHolder>;
    return *claim;
}

ConnectDialogRunner& ConnectRunner()
{
    static ConnectDialogRunner runner;
    return runner;
}

SelectTVDialogRunner& SelectRunner()
{
    static SelectTVDialogRunner runner;
    return runner;
}

int32_t s_newDocumentUnit = -1;
bool s_newShellLook = false;

void ShowOnSplash(StartUpSite& site, UINT textId)
{
    if (TSplashWindow* splash = site.Splash())
        splash->SetText(StartupText(textId).c_str());
}

void LogWith(std::u16string_view start, const Kel::String& rest)
{
    std::u16string line(start);
    line += rest.View();
    BootLogLine(line);
}

Kel::String WithOwner(const Kel::String& owner)
{
    std::u16string text(StartupText(StartupTextIds::kHeldByOwner).View());
    for (const char16_t* mark : {u"%1", u"%2"})
        for (size_t at = text.find(mark); at != std::u16string::npos; at = text.find(mark, at + owner.Length()))
            text.replace(at, 2, owner.View());
    return Kel::String(std::u16string_view(text));
}

Kel::COMPtr<ISettingsRegistrarKey> EnableSamplingKey()
{
    Kel::COMPtr<ISettingsRegistrarKey> key;
    key.Attach(CreateStringKey(Kel::String(kEnableSamplingKey), 0));
    return key;
}

// The application's listeners may answer the question in the user's place: true with their
// answer when one did.
bool ListenerAnswered(StartUpSite& site, const Kel::String& message, int& answer)
{
    ISubject* listeners = site.Notifications();
    if (!listeners)
        return false;
    const Kel::String caption = StartupText(StartupTextIds::kUnavailableCaption);
    TWindow* main = site.MainWindow();
    // Preset for a listener that reports the question as handled but leaves the answer alone: the
    // start-up then scans again.
    LONG given = kAnswerScanAgain;
    LONG result = 0;
    MessageBoxEventData data{main ? main->GetHandle() : nullptr, message.Interface(), caption.Interface(), 0,
                             kUnitUnavailableBoxId, &given, 0, &result, 0};
    listeners->NotifyObservers(kUnitUnavailableEvent, &data);
    // A negative result is the listener's sign that it answered; zero, the preset, or a positive
    // value passes the question on to the dialog.
    if (result >= 0)
        return false;
    answer = static_cast<int>(given);
    return true;
}

// Listeners come first, then the connection dialog. With neither, the answer is kAnswerContinue,
// which ends the scan loop instead of repeating it with nobody to stop it.
int AskTheUser(StartUpSite& site, const Kel::String& message, bool flag)
{
    int answer = 0;
    if (ListenerAnswered(site, message, answer))
        return answer;
    if (const ConnectDialogRunner& run = ConnectRunner())
        return run(site.MainWindow(), message, flag);
    // No connection dialog in this program: the start-up goes on without hardware.
    LogWith(u"Dravex unavailable: ", message);
    return kAnswerContinue;
}

} // namespace

ConnectDialogRunner SetConnectDialogRunner(ConnectDialogRunner runner)
{
    return std::exchange(ConnectRunner(), std::move(runner));
}

SelectTVDialogRunner SetSelectTVDialogRunner(SelectTVDialogRunner runner)
{
    return std::exchange(SelectRunner(), std::move(runner));
}

// Each pass claims, scans and, if that gave no unit, asks. The loop ends by a return: units found,
// several file arguments, or an answer that continues or quits.
bool ScanForUnitsAtStartUp(int fileArgumentCount, StartUpSite& site)
{
    StartUpDriver& driver = site.Driver();
    BootLogLine(u"SplashText: Scanning for Dravexs");
    if (driver.AnalysisModeAsked()) {
        BootLogLine(u"Starting kymar in analysis mode due to Dravex startup configuration.");
        return true;
    }
    std::unique_ptr<Kel::MutexHolder>& claim = HardwareClaim();
    Kel::String errorText;
    bool flag = false;
    // The pass number only selects the wording: the first fruitless scan says "not recognised",
    // later ones "cannot be detected".
    for (int pass = 0;; ++pass) {
        ShowOnSplash(site, StartupTextIds::kSearching);
        SetHardwareOwnerState(Kel::String(), false);
        // The previous claim goes first: a lock of this process would count as held.
        claim.reset();
        Kel::String owner;
        bool heldElsewhere = false;
        try {
            claim = std::make_unique<Kel::MutexHolder>(site.HardwareClaimName(), Kel::String(kHardwareOwnerName));
            if (claim->IsShared()) {
                owner = claim->OwnerName();
                heldElsewhere = true;
                SetHardwareOwnerState(owner, true);
                // Dropping the shared claim here gives the code after the try a simple test: a
                // claim that is still set belongs to this program.
                claim.reset();
            } else {
                // Returning from inside the try leaves the claim in place, so the hardware stays
                // reserved once units are found.
                driver.ScanForUnits(site.MainWindow(), site.Splash());
                if (driver.UnitCount() > 0)
                    return true;
            }
        } catch (const ConnectionError& error) {
            // Only the log line depends on the code. No message text is set here, so a first pass
            // that fails this way asks with the "not recognised" text.
            std::u16string line = u"Connection Error: ";
            if (error.Kind() == kNoAspi)
                line += u"no ASPI";
            else if (error.Kind() == kNoScsi)
                line += u"no SCSI";
            BootLogLine(line);
        } catch (const TorvelError& error) {
            errorText = error.Text();
            LogWith(u"Torvel Error: ", errorText);
            flag = false;
        } catch (const XKel& error) {
            errorText = error.Message();
            flag = false;
        } catch (const std::exception& error) {
            errorText = Kel::String(error.what());
            flag = false;
        }

        // With two or more file arguments an unsuccessful scan goes on without a question.
        // Hardware held by another program still leads to the question, because the claim is
        // already gone then.
        if (fileArgumentCount > 1 && claim) {
            claim.reset();
            return true;
        }
        Kel::String message = errorText;
        // An error's own text wins. Otherwise a remaining claim means that this program could scan
        // but found nothing, and heldElsewhere means that it could not scan.
        if (message.IsEmpty() && claim) {
            message = StartupText(pass == 0 ? StartupTextIds::kNotRecognised : StartupTextIds::kNotDetected);
            flag = true;
        } else if (message.IsEmpty() && heldElsewhere) {
            message = owner.IsEmpty() ? StartupText(StartupTextIds::kUnknownOwner) : WithOwner(owner);
            flag = true;
        }
        // Given up before the question, so that another program can take the hardware while the
        // dialog is open.
        claim.reset();

        const int answer = AskTheUser(site, message, flag);
        switch (answer) {
        case kAnswerAnalysis:
        case kAnswerContinue:
            BootLogLine(u"Starting kymar in analysis mode.");
            return true;
        case kAnswerQuit:
            BootLogLine(u"SplashText: Exiting KYMAR for Windows");
            ShowOnSplash(site, StartupTextIds::kQuitting);
            return false;
        case kAnswerResetScsi:
        case kAnswerScanAgain: {
            BootLogLine(u"SplashText: Resetting SCSI");
            ShowOnSplash(site, StartupTextIds::kResettingScsi);
            const int32_t adapters = driver.ScsiAdapterCount();
            for (int32_t index = 0; index < adapters; ++index)
                driver.ResetScsiAdapter(index);
            // Clears the failure of this pass, so that the next question is worded by what the
            // next pass finds.
            errorText = Kel::String();
            flag = false;
            break;
        }
        default:
            // Any other answer goes round again without touching the SCSI layer.
            break;
        }
    }
}

// The index is set to -1 first, so every path without a unit leaves new documents with none, even
// after an earlier start-up chose one.
bool StartUpAcquisition(int fileArgumentCount, StartUpSite& site)
{
    SetNewDocumentUnitIndex(-1);
    if (!SamplingEnabled(site.Registrar())) {
        CreateDravexClass(true);
        return true;
    }
    if (!ScanForUnitsAtStartUp(fileArgumentCount, site))
        return false;
    const int32_t count = site.Driver().UnitCount();
    CreateDravexClass(count == 0);
    if (count <= 0)
        return true;
    // The last unit is the preset: with two units, index 1. It stands when the program is hidden
    // or no chooser is set.
    int32_t index = count - 1;
    if (count > 1 && site.IsApplicationVisible())
        if (const SelectTVDialogRunner& choose = SelectRunner()) {
            int32_t chosen = index;
            choose(site.MainWindow(), chosen);
            // An index outside the list is ignored: with three units, a chosen 5 leaves the preset
            // 2.
            if (chosen >= 0 && chosen < count)
                index = chosen;
        }
    SetNewDocumentUnitIndex(index);
    return true;
}

bool SamplingEnabled(ISettingsRegistrar* registrar)
{
    const Kel::COMPtr<ISettingsRegistrarKey> key = registrar ? EnableSamplingKey() : nullptr;
    LONG value = 0;
    // Only the success of the read counts, not the value: a stored 0 enables sampling as well.
    // Without a registrar there is no key and the answer is false.
    return key && SUCCEEDED(registrar->GetInt32(key.get(), &value));
}

void EnableSampling(ISettingsRegistrar* registrar)
{
    if (const Kel::COMPtr<ISettingsRegistrarKey> key = registrar ? EnableSamplingKey() : nullptr)
        registrar->SetInt32(key.get(), 1);
}

bool HoldsHardware() { return HardwareClaim() != nullptr; }

void ReleaseHardwareClaim() { HardwareClaim().reset(); }

int32_t NewDocumentUnitIndex() { return s_newDocumentUnit; }

void SetNewDocumentUnitIndex(int32_t index) { s_newDocumentUnit = index; }

unsigned InitDialogAppearance()
{
    InitGridLibrary();
    s_newShellLook = true;
    return kNewShellMajorVersion;
}

bool NewShellLook() { return s_newShellLook; }

int HardwareDialogBackgroundColour(bool threeDControls)
{
    // The condition groups as (new look or 3-D controls), so either one alone selects the button
    // face.
    return s_newShellLook || threeDControls ? kButtonFaceColour : kWindowColour;
}

void ShowStartupOptions(TWindow* mainWindow) { ShowScanOptionsDialog(mainWindow); }

} // namespace Kymar
