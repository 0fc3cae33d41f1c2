// A document made on the unit the start-up scan found, saved to a file and opened again from
// it by another run of the program: the child's side of the program test.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/acquisition_ui/proxy/DravexClass.h"
#include "app/acquisition_ui/proxy/ProxyTorvel.h"
#include "app/documents/compound/KelStg.h"
#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/manager/DocManFace.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/SettingsRep.h"
#include "app/shell/program/UnitSettingsParts.h"
#include "app/shell/tests/ProgramFakes.h"
#include "hardware/frontends/settings/DXSettings.h"
#include "hardware/frontends/settings/Setups.h"
#include "platform/com/CodePage.h"
#include "platform/com/TaskMemory.h"
#include "platform/storage/Storage.h"

namespace {

ProxyTorvel* ProxyOf(Kymar::DKymarDocument* document)
{
    Kymar::KymarSettingsRep* settings = document ? document->GetSettingsRep() : nullptr;
    return settings ? Kymar::UnitSettingsProxy(settings->UnitSettings()) : nullptr;
}

// Every stream of the storage and its storages, as "a/b/name".
void ListStreams(IStorage* storage, const std::string& path, std::vector<std::string>& streams)
{
    Kel::COMPtr<IEnumSTATSTG> elements;
    if (!storage || FAILED(storage->EnumElements(0, nullptr, 0, elements.ClearForOutput())) || !elements)
        return;
    STATSTG element;
    ULONG fetched = 0;
    while (elements->Next(1, &element, &fetched) == S_OK && fetched == 1) {
        const std::string name = element.pwcsName ? Utf16ToUtf8(std::u16string_view(element.pwcsName)) : "";
        CoTaskMemFree(element.pwcsName);
        if (element.type == STGTY_STREAM) {
            streams.push_back(path + name);
            continue;
        }
        Kel::COMPtr<IStorage> inner;
        const std::u16string wide = Utf8ToUtf16(name);
        if (element.type == STGTY_STORAGE &&
            SUCCEEDED(storage->OpenStorage(wide.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                           inner.ClearForOutput())))
            ListStreams(inner, path + name + "/", streams);
    }
}

void ReportProxy(const std::string& prefix, ProxyTorvel* proxy, const std::function<void(const std::string&)>& report)
{
    DravexClass* units = GetDravexClassObject();
    if (!proxy || !units) {
        report(prefix + " no proxy");
        return;
    }
    report(prefix + " drives " + (proxy->MayDriveHardware() ? "yes" : "no"));
    for (int32_t i = 0; units->Unit(i); ++i)
        if (&proxy->Hardware() == units->Unit(i))
            report(prefix + " on unit " + std::to_string(i));
    report(prefix + " channel 2 " + Utf16ToUtf8(proxy->Settings().GetChannelSetup(1).GetName().View()));
}

} // namespace

// The first document of the program, made for the first unit found: it is moved to the unit of
// that index, channel 2 is named, the document is saved to the file, and the unit's streams of
// the file are told.
void SaveTheFirstDocumentOnTheUnit(int32_t unit, const std::u16string& file,
                                   const std::function<void(const std::string&)>& report)
{
    Kymar::DKymarDocument* document = FirstRecording();
    ProxyTorvel* proxy = ProxyOf(document);
    DravexHardware* hardware = GetDravexClassObject() ? GetDravexClassObject()->Unit(unit) : nullptr;
    if (proxy && hardware) {
        proxy->AttachHardware(static_cast<IDravexHardware*>(hardware));
        proxy->SettingsForWrite().GetChannelSetupForWrite(1).SetName(Kel::String(u"Heart rate"));
    }
    ReportProxy("first document", proxy, report);
    auto* info = document ? static_cast<Kymar::DocDataInfo*>(document->GetDocDataInfo()) : nullptr;
    if (!info) {
        report("no document to save");
        return;
    }
    report("saved " + std::to_string(static_cast<unsigned>(info->SaveAs(Kel::String(file), 1, 0x80000000u, nullptr))));
    Kel::COMPtr<IStorage> storage;
    KelStgOpenStorage(file.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, storage.ClearForOutput());
    std::vector<std::string> streams;
    ListStreams(storage, "", streams);
    for (const std::string& stream : streams)
        if (stream.ends_with("DXSettings") || stream.ends_with("DXDescr"))
            report("file stream " + stream);
}

// The document opened from the file with the title: whether its settings found the unit again.
void ReportTheReopenedDocumentsUnit(const std::u16string& title, const std::function<void(const std::string&)>& report)
{
    ReportProxy("reopened document", ProxyOf(OpenRecording(title)), report);
}
