// The recording document's commands whose work the document manager carries out: appending
// a file and saving the selection. The rest of the document's services stay as a program
// without their subsystems answers.
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/DocumentEvents.h"
#include "app/documents/recording/KymarDocUserInterface.h"
#include "app/shell/program/DocumentParts.h"
#include "platform/ui/Application.h"

namespace Kymar {
namespace {

KymarDocMan* Manager()
{
    TApplication* application = GetApplicationObject();
    return application ? dynamic_cast<KymarDocMan*>(application->GetDocManager()) : nullptr;
}

class ProgramCommandServices final : public DocUserInterfaceServices {
public:
    void SaveSelection(DKymarDocument&) override
    {
        if (KymarDocMan* manager = Manager())
            manager->SaveSelection();
    }
    bool Offers(TQuonId commandId) override
    {
        return commandId == DocCommandIds::kSaveSelection || commandId == DocCommandIds::kAppend ||
               DocUserInterfaceServices::Offers(commandId);
    }
};

class ProgramEventServices final : public DocumentEventServices {
public:
    void AppendOrImport(DKymarDocument&, bool macros) override
    {
        if (KymarDocMan* manager = Manager())
            manager->AppendOrImport(macros);
    }
};

ProgramCommandServices g_commandServices;
ProgramEventServices g_eventServices;

} // namespace

void InstallCommandParts()
{
    SetUserInterfaceServices(&g_commandServices);
    SetEventServices(&g_eventServices);
}

} // namespace Kymar
