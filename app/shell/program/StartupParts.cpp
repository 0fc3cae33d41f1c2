/*
 * Fills the program's start-up slots for acquisition: the dialog appearance, the class objects,
 * the scan for units, the options dialog and the release of the units. ProgramStartUpSite gives
 * the scan its view of the application. The slots for class objects and for releasing units wrap
 * what was installed before, but startUpAcquisition is replaced outright, so a part that wraps the
 * scan, as InstallSamplingParts does, must be installed after this one.
 */
#include "app/shell/program/StartupParts.h"

#include <utility>

#include "app/acquisition_ui/controller/startup/UnitStartUp.h"
#include "app/shell/KymarApp.h"
#include "app/shell/MDIFrame.h"
#include "app/shell/ProgramParts.h"
#include "framework/client/QuonAccess.h"
#include "framework/windows/ApplicationVisible.h"

namespace Kymar {

namespace {

// Looks the application up at each call instead of keeping it, so the answers follow the state of
// the start-up.
class ProgramStartUpSite final : public StartUpSite {
public:
    explicit ProgramStartUpSite(TSplashWindow* splash) : m_splash(splash) {}

    StartUpDriver& Driver() override { return DriverStartUp(); }
    ISettingsRegistrar* Registrar() override { return GetFrameworkSettingsRegistrar(); }
    TWindow* MainWindow() override
    {
        auto* application = dynamic_cast<KymarApp*>(GetApplicationObject());
        KymarMDIFrame* frame = application ? application->Frame() : nullptr;
        // A frame whose window has not been created yet counts as no main window.
        return frame && frame->GetHandle() ? frame : nullptr;
    }
    TSplashWindow* Splash() override { return m_splash; }
    bool IsApplicationVisible() override { return Kel::IsApplicationVisible(); }
    ISubject* Notifications() override
    {
        auto* application = dynamic_cast<KymarApp*>(GetApplicationObject());
        // Asked for again until an interface has been obtained, then kept for the site's life; the
        // caller gets a borrowed pointer.
        if (!m_subject && application && application->Application())
            application->Application()->QueryInterface(ISubject::iid, m_subject.ClearForOutputVoid());
        return m_subject.get();
    }

private:
    TSplashWindow* m_splash;
    Kel::COMPtr<ISubject> m_subject;
};

} // namespace

void InstallStartupParts()
{
    ProgramParts& parts = GetProgramParts();
    parts.initDialogAppearance = [] { return InitDialogAppearance(); };
    // The program's acquisition part is here, so the program scans for units at start-up.
    parts.registerClassObjects = [others = std::move(parts.registerClassObjects)](IObjectFactory* factory,
                                                                                  IQuonApplication* application) {
        // Handlers installed earlier register their class objects before sampling is enabled.
        if (others)
            others(factory, application);
        EnableSampling(GetFrameworkSettingsRegistrar());
    };
    parts.startUpAcquisition = [](int fileArguments, TSplashWindow* splash) {
        // The site lives on the stack, so it and the subject it hands out are good just for the
        // length of the scan.
        ProgramStartUpSite site(splash);
        return StartUpAcquisition(fileArguments, site);
    };
    parts.runScanSkipDialog = [](TWindow* owner) { ShowStartupOptions(owner); };
    // The hardware claim goes with the units, at the program's end.
    parts.releaseUnits = [units = std::move(parts.releaseUnits)] {
        // The units go first, while the hardware claim is still held; giving it up earlier would
        // leave them open without it.
        if (units)
            units();
        ReleaseHardwareClaim();
    };
}

} // namespace Kymar
