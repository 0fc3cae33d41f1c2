#include "app/shell/program/AutomationParts.h"

#include <utility>

#include "app/documents/automation/KymarDocClassFactory.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/shell/KymarApp.h"
#include "app/shell/ProgramParts.h"
#include "framework/windows/ApplicationVisible.h"

namespace Kymar {
namespace {

// The running application for the document objects: its automation object (while the
// program offers one), its main window, its message pump. The macro player is not part of
// the program yet, so no macro block ever runs and no step fails.
class ProgramAutomation final : public Kel::AutomationApplication {
public:
    IUnknown* CountedFace() override { return m_object ? static_cast<Kel::IKelKymarApplication*>(m_object) : nullptr; }
    Kel::IKelKymarApplication* AutomationObject() override { return m_object; }
    HWND MainWindow() override
    {
        TWindow* main = m_application ? m_application->GetMainWindow() : nullptr;
        return main ? main->GetHandle() : nullptr;
    }
    bool IsVisible() override { return Kel::IsApplicationVisible(); }
    void PumpWaitingMessages() override
    {
        if (m_application)
            m_application->PumpWaitingMessages();
    }
    bool MacroPlayerInBlock() override { return false; }
    bool MacroPlayerStepFailed() override { return false; }

    // The object made for the application, with the program's reference and registrations.
    IUnknown* Make(TApplication& application, TDocManager* manager)
    {
        Release();
        m_application = &application;
        auto* documents = dynamic_cast<KymarDocMan*>(manager);
        m_object = new Kel::KymarDocClassFactory(this, documents);
        m_object->Register();
        m_object->AddRef();
        return static_cast<Kel::IKelKymarApplication*>(m_object);
    }
    void Release()
    {
        if (!m_object)
            return;
        Kel::KymarDocClassFactory* object = std::exchange(m_object, nullptr);
        object->Revoke();
        object->Release();
        m_application = nullptr;
    }

private:
    TApplication* m_application = nullptr;
    Kel::KymarDocClassFactory* m_object = nullptr;
};

ProgramAutomation& Automation()
{
    static ProgramAutomation automation;
    return automation;
}

} // namespace

Kel::AutomationApplication& ProgramAutomationApplication() { return Automation(); }

void InstallAutomationParts()
{
    ProgramParts& parts = GetProgramParts();
    parts.makeAutomationObject = [](TApplication& application, TDocManager* manager) {
        return Automation().Make(application, manager);
    };
    parts.releaseAutomationObject = [] { Automation().Release(); };
    parts.automationTypes = &dbus::ReadTypeInformation;
    // What a program that left had made and not changed does not stay behind, hidden.
    parts.automationObjectAbandoned = [](IDispatch* object) {
        Kel::COMPtr<Kel::IAutomationClientsLeft> told;
        if (SUCCEEDED(object->QueryInterface(Kel::IAutomationClientsLeft::iid, told.ClearForOutputVoid())) && told)
            told->ClientsLeft();
    };
}

} // namespace Kymar
