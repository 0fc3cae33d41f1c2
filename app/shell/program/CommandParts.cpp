// The recording document's commands whose work the document manager carries out: appending
// a file and saving the selection; and the open recordings as the configuration report lists
// them. The rest of the document's services stay as a program without their subsystems
// answers.
#include "app/data/recording/KymarMemData.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/recording/DocumentEvents.h"
#include "app/documents/recording/KymarDocUserInterface.h"
#include "app/shell/AppSeams.h"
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

class ProgramOpenRecordings final : public OpenRecordings {
public:
    std::vector<RecordingDescription> DescribeOpenRecordings() override
    {
        std::vector<RecordingDescription> found;
        KymarDocMan* manager = Manager();
        if (!manager)
            return found;
        for (TDocument* document : manager->GetDocuments()) {
            auto* recording = dynamic_cast<DKymarDocument*>(document);
            if (!recording)
                continue;
            RecordingDescription description;
            description.title = Kel::String(std::u16string_view(recording->GetTitle()));
            description.path = Kel::String(std::u16string_view(recording->GetDocPath()));
            description.dirty = recording->IsDirty();
            description.sampling = recording->IsSampling();
            description.displayChannels = recording->GetNumChannels();
            description.dataChannels = recording->GetRecordingChannelCount();
            if (KymarMemData* data = recording->GetMemData()) {
                int32_t ticks = 0;
                if (SUCCEEDED(data->GetTotalTicks(&ticks)) && ticks > 0)
                    description.totalTicks = static_cast<uint64_t>(ticks);
            }
            found.push_back(std::move(description));
        }
        return found;
    }
};

ProgramCommandServices g_commandServices;
ProgramOpenRecordings g_openRecordings;
ProgramEventServices g_eventServices;

} // namespace

void InstallCommandParts()
{
    SetUserInterfaceServices(&g_commandServices);
    SetEventServices(&g_eventServices);
    SetOpenRecordings(&g_openRecordings);
}

} // namespace Kymar
