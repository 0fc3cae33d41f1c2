/*
 * Fills the start-up's document hooks: making the document manager, the disk-buffer fault filter,
 * finding a recording's IDocument and building the document templates. The manager gets a host
 * object through which it puts its questions to the user and reads or writes the disk-buffer
 * preferences. The host looks up the main window and the preferences at each call, so either may
 * be missing. The manager has to exist before the templates are built, because that hook looks it
 * up in the application.
 */
#include "app/shell/program/DocumentParts.h"

#include "app/data/calcs/CalculationClasses.h"
#include "app/data/units/UnitConversion.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/DocTemplates.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/shell/DialogResources.h"
#include "app/shell/DiskBufferDlgs.h"
#include "app/shell/KymarApp.h"
#include "app/shell/ProgramParts.h"
#include "app/shell/UserRegPrefs.h"
#include "app/shell/program/AutomationParts.h"
#include "base/containers/SmartPtr.h"
#include "base/winops/AppShell.h"

namespace Kymar {
namespace {

// The manager's questions go over the main window, its disk-buffer preferences to the
// user's preferences. The recovery question and the disk-buffering choice are the shell's
// own dialogs.
class ProgramDocManHost final : public KymarDocManHost {
public:
    explicit ProgramDocManHost(KymarApp& application) : m_application(application) {}

    bool IsApplicationVisible() override
    {
        // A window object alone is not enough: it must also have its handle and be shown.
        TWindow* main = m_application.GetMainWindow();
        return main && main->GetHandle() && main->IsWindowVisible();
    }
    int QueryRecover() override
    {
        // Yes ends the dialog with 1, No with 2.
        TWindow* main = m_application.GetMainWindow();
        QueryRecoverDlg dialog(main, TResId(Shell::kQueryRecoverTemplate));
        const int answer = dialog.Execute();
        // IDOK is 1 and IDCANCEL is 2, so the dialog's Yes and No pass straight through. Any other
        // result means the question was not answered, and the message box asks it again.
        if (answer == IDOK || answer == IDCANCEL)
            return answer;
        // Without an answer the data of the crashed run would go unasked.
        const int fallback = Kel::ShowAppMessageBox(
            main ? main->GetHandle() : nullptr,
            Kel::String(u"A disk buffer that may hold data from the last run was found. Do you want to recover it?"),
            Kel::String(u"Recover Data"), MB_YESNO | MB_ICONQUESTION);
        // Translates to the dialog's answers: IDYES (6) becomes IDOK (1), and everything else, No
        // included, becomes IDCANCEL (2).
        return fallback == IDYES ? IDOK : IDCANCEL;
    }
    bool RunDiskBufferingDialog(const Kel::String& folder, uint32_t usedKiB, DiskBufferPrefs& prefs) override
    {
        // The dialog works on this copy, so prefs keep their values unless OK is pressed. The
        // member called unused carries mostFreeDrive in both directions.
        DiskBufferSettings settings{prefs.mostFreeDrive, prefs.drive, prefs.update};
        DiskBufferingDialog dialog(m_application.GetMainWindow(), folder, usedKiB, settings,
                                   TResId(Shell::kDiskBufferingTemplate));
        if (dialog.Execute() != IDOK)
            return false;
        prefs.mostFreeDrive = settings.unused;
        prefs.drive = settings.drive;
        prefs.update = settings.update;
        return true;
    }
    DiskBufferPrefs ReadDiskBufferPrefs() override
    {
        // Without user preferences the caller gets the defaults of DiskBufferPrefs.
        DiskBufferPrefs prefs;
        if (UserRegPrefs* user = m_application.UserPrefs()) {
            prefs.mostFreeDrive = user->DiskBufferMostFreeDrive();
            prefs.drive = user->DiskBufferDrive();
            prefs.update = user->DiskBufferUpdate();
        }
        return prefs;
    }
    Kel::String BufferFolderOn(const Kel::String& drive) override
    {
        return DiskBufferFolderOn(drive);
    }
    void WriteDiskBufferPrefs(const DiskBufferPrefs& prefs) override
    {
        // Without user preferences the settings are dropped and the caller is not told.
        if (UserRegPrefs* user = m_application.UserPrefs())
            user->SetDiskBufferSettings(DiskBufferSettings{prefs.mostFreeDrive, prefs.drive, prefs.update});
    }
    void CloseMainWindow() override
    {
        if (TWindow* main = m_application.GetMainWindow(); main && main->GetHandle())
            main->CloseWindow();
    }
    Kel::AutomationApplication* AutomationApplication() override { return &ProgramAutomationApplication(); }

private:
    // Held by reference, so the application must outlive every call made through this host.
    KymarApp& m_application;
};

// Made before the manager, which it outlives.
std::unique_ptr<ProgramDocManHost> g_host;

} // namespace

void InstallDocumentParts()
{
    ProgramParts& parts = GetProgramParts();
    parts.makeDocManager = [](TApplication& application) -> TDocManager* {
        auto* kymar = dynamic_cast<KymarApp*>(&application);
        // One host serves the whole process and stays bound to the first KymarApp; a later call
        // reuses it.
        if (kymar && !g_host)
            g_host = std::make_unique<ProgramDocManHost>(*kymar);
        // An application of another class gets a manager with a null host, even when g_host
        // exists. Nothing here keeps the new manager, so the caller has to take the pointer.
        return new KymarDocMan(kymar ? g_host.get() : nullptr, &application);
    };
    parts.diskBufferFaultFilter = &KymarDocMan::FatalSignalFilter;
    parts.recordingDocumentOf = [](TDocument& document) {
        // Documents that are not recordings give a null pointer.
        auto* recording = dynamic_cast<DKymarDocument*>(&document);
        return Kel::COMPtr<IDocument>(recording ? recording->GetIDocument() : nullptr);
    };
    parts.buildDocTemplates = [](IQuonApplication* application, TApplication& owner) {
        // Recordings carry their channels' unit conversions.
        UnitConvert::InstallUnitsLibrary();
        // The extensions are loaded by now: their calculations make the channels' calculation menus.
        LoadCalculationClasses();
        // Stays null when there is no application or it does not offer ISubject; the templates are
        // built all the same.
        Kel::COMPtr<ISubject> applicationSubject;
        if (application)
            application->QueryInterface(ISubject::iid, applicationSubject.ClearForOutputVoid());
        ISubject* managerSubject = nullptr;
        // A plain conversion to the manager's base, without a reference taken; null when the
        // manager is missing or of another class.
        if (auto* manager = dynamic_cast<KymarDocMan*>(owner.GetDocManager()))
            managerSubject = manager;
        BuildDocTemplates(applicationSubject.get(), managerSubject);
    };
}

} // namespace Kymar
