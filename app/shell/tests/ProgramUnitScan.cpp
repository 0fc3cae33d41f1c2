// A simulated unit the program's start-up scan finds on the USB transport, and what the
// running program then tells of its units: what the program test of the scan runs inside
// the program.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "app/acquisition_ui/controller/startup/UnitStartUp.h"
#include "app/acquisition_ui/proxy/DravexClass.h"
#include "app/acquisition_ui/proxy/ProxyTorvel.h"
#include "app/documents/settings/SettingsServices.h"
#include "app/shell/AppCommands.h"
#include "app/shell/AppSeams.h"
#include "app/shell/KymarApp.h"
#include "app/shell/MDIFrame.h"
#include "app/shell/ProgramParts.h"
#include "app/shell/ShowConfigDlg.h"
#include "app/shell/program/UnitSettingsParts.h"
#include "framework/client/QuonAccess.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/links/TVConnectionFactory.h"
#include "hardware/driver/scan/ScannedUnit.h"
#include "hardware/driver/scan/UnitScan.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "hardware/driver/testing/SimulatedIicChain.h"
#include "platform/com/CodePage.h"
#include "platform/storage/Storage.h"

void PrepareSimulatedUsbUnit()
{
    // Made once in the child and kept to its end, as a unit on the bus is.
    static SimulatedDravex* dravex = new SimulatedDravex;
    // An impedance amplifier (kind 9, which the program has no model for) at slot 4 of its chain.
    static SimulatedIicChain* chain = new SimulatedIicChain;
    chain->Install(dravex->unit, dravex->root->InstanceId());
    dravex->selectedSlot = [] { return chain->Selected(); };
    chain->At(4).readable[0] = 0x09;
    UnregisterTransportMaker(Kel::String(u"SCSI")); // the machine's own links stay out of the test
    RegisterLoopbackTransport(Kel::String(u"USB"), dravex->unit, TVConnection::kUsbKind,
                              {Kel::String(u"\\\\?\\usb#vid_0eb8&pid_0002#SIM001#{5d1e}")});
    // The simulated unit's firmware needs no enabler files: the set-up is given its updater.
    SetUnitMaker([](std::unique_ptr<TVConnection> connection, const Kel::String& name,
                    TSplashWindow* splash) -> std::unique_ptr<DXGlobal> {
        DXGlobalsS::Startup startup;
        startup.updater = &dravex->Updater();
        return std::make_unique<ScannedUnit>(std::move(connection), name, splash, startup);
    });
}

namespace {

void ReportLines(const std::string& prefix, std::u16string_view text,
                 const std::function<void(const std::string&)>& report)
{
    std::string line;
    for (const char16_t ch : text) {
        if (ch == u'\r')
            continue;
        if (ch != u'\n') {
            line += ch < 0x80 ? static_cast<char>(ch) : '?';
            continue;
        }
        report(prefix + line);
        line.clear();
    }
    if (!line.empty())
        report(prefix + line);
}

// The configuration report command of the main window, and the text of its unit section.
void ReportTheConfigurationReport(const std::function<void(const std::string&)>& report)
{
    auto* application = dynamic_cast<KymarApp*>(GetApplicationObject());
    KymarMDIFrame* frame = application ? application->Frame() : nullptr;
    if (!frame || !application->Commands())
        return;
    frame->SendMessage(WM_COMMAND, AppCommand::kCmConfigReport);
    application->PumpWaitingMessages();
    auto* dialog = dynamic_cast<ShowConfigDlg*>(application->Commands()->ConfigReport());
    if (!dialog) {
        report("no report dialog");
        return;
    }
    for (int i = 0; i < dialog->Tabs().GetCount(); ++i) {
        // The unit section, named by the product's unit.
        if (dialog->Tabs().GetItemText(i) != u"Dravex")
            continue;
        dialog->Tabs().SetSel(i);
        NMHDR change{dialog->Tabs().GetHandle(), static_cast<UINT_PTR>(kConfigTabs), TCN_SELCHANGE};
        dialog->SendMessage(WM_NOTIFY, kConfigTabs, reinterpret_cast<LPARAM>(&change));
        ReportLines("report line ", dialog->Text().GetText(), report);
    }
    dialog->Destroy(IDCANCEL);
    application->PumpWaitingMessages();
}

} // namespace

void ReportTheUnits(const std::function<void(const std::string&)>& report)
{
    ReportTheConfigurationReport(report);
    if (UnitsAccess* units = GetUnitsAccess()) {
        Kel::OStringStream frontEnds;
        units->WriteFrontEndsReport(frontEnds, false);
        ReportLines("front-end line ", frontEnds.str().View(), report);
    }
    const ProgramParts& parts = GetProgramParts();
    report("units " + std::to_string(parts.unitCount ? parts.unitCount() : -1));
    UnitsAccess* units = GetUnitsAccess();
    if (!units)
        return;
    Kel::OStringStream text;
    const bool any = units->WriteUnitsReport(text, true);
    report(std::string("units report ") + (any ? "written" : "empty"));
    ReportLines("unit line ", text.str().View(), report);
}

// The class object of the units as the framework's factory gives it, and a new document's unit
// settings: the proxy they sit on, and the unit their saved streams find again.
void ReportTheUnitProxies(const std::function<void(const std::string&)>& report)
{
    Kel::COMPtr<IDravexClass> units;
    if (FAILED(GetObjectFactory()->GetClassObject(DravexClassId(), IDravexClass::iid, units.ClearForOutputVoid())) ||
        !units) {
        report("no unit class");
        return;
    }
    int32_t count = -1;
    units->GetUnitCount(&count);
    report("unit class units " + std::to_string(count));

    // The unit settings the program's document services give a new document, on the unit
    // documents start with.
    Kymar::SettingsServices& services = Kymar::Services();
    std::unique_ptr<Kymar::UnitSettingsObject> made = services.NewUnitSettings(services.PlaceholderUnit());
    Kymar::UnitSettingsObject* settings = made.get();
    ProxyTorvel* proxy = Kymar::UnitSettingsProxy(settings);
    if (!proxy) {
        report("no document proxy");
        return;
    }
    report(std::string("document proxy drives ") + (proxy->MayDriveHardware() ? "yes" : "no"));
    Kel::COMPtr<IDravex> first;
    units->CreateUnitProxy(0, first.ClearForOutput());
    const bool onFirst = first && &static_cast<ProxyTorvel*>(first.get())->Hardware() == &proxy->Hardware();
    report(std::string("document proxy on unit 0 ") + (onFirst ? "yes" : "no"));

    // The settings as a saved document keeps them, read into a proxy without a unit.
    ILockBytes* bytes = nullptr;
    CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes);
    Kel::COMPtr<IStorage> storage;
    StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, storage.ClearForOutput());
    bytes->Release();
    report("saved " + std::to_string(static_cast<unsigned>(settings->SaveSettingsToStorage(storage))));
    for (const char16_t* name : {ProxyTorvel::kSettingsStream, ProxyTorvel::kDescriptorStream}) {
        Kel::COMPtr<IStream> stream;
        const bool held = SUCCEEDED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                                        stream.ClearForOutput()));
        report("stream " + std::string(name, name + std::char_traits<char16_t>::length(name)) + (held ? " held" : " missing"));
    }
    Kel::COMPtr<ProxyTorvel> reader(new ProxyTorvel(&GetDravexClassObject()->Placeholder()));
    report(std::string("reopened drives ") + (reader->MayDriveHardware() ? "yes" : "no"));
    const HRESULT read = reader->ReadSettings(storage);
    report("read " + std::to_string(static_cast<unsigned>(read)) + " on unit 0 " +
           (&reader->Hardware() == &proxy->Hardware() ? "yes" : "no"));
}

// The connection dialog, answered with the answer given; it tells its message.
void AnswerTheConnectionDialog(int answer, const std::function<void(const std::string&)>& report)
{
    static std::function<void(const std::string&)> tell;
    tell = report;
    Kymar::SetConnectDialogRunner([answer](TWindow*, const Kel::String& message, bool flag) {
        tell("connection dialog: " + Utf16ToUtf8(message.View()) + (flag ? " [flag]" : ""));
        return answer;
    });
}

// The start-up finds no "EnableSampling" value in the framework's registrar.
void TakeAwayEnableSampling()
{
    ProgramParts& parts = GetProgramParts();
    parts.startUpAcquisition = [real = parts.startUpAcquisition](int files, TSplashWindow* splash) {
        Kel::COMPtr<ISettingsRegistrarKey> key;
        key.Attach(CreateStringKey(Kel::String(Kymar::kEnableSamplingKey), 0));
        if (ISettingsRegistrar* registrar = GetFrameworkSettingsRegistrar(); registrar && key)
            registrar->RemoveData(key.get());
        return real(files, splash);
    };
}

// Whether this program holds the hardware claim, and what the class object of the units
// says of the hardware.
void ReportTheHardwareState(const std::function<void(const std::string&)>& report)
{
    report(std::string("holds hardware ") + (Kymar::HoldsHardware() ? "yes" : "no"));
    IDravexClass* units = GetDravexClassInstance();
    if (!units)
        return;
    int32_t flags = 0, count = -1;
    Kel::COMPtr<IAutoKelString> owner;
    units->GetHardwareState(0, &flags, &count, owner.ClearForOutput());
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(flags));
    report(std::string("hardware state ") + text + " owner " + Utf16ToUtf8(Kel::String(owner.get()).View()));
}
