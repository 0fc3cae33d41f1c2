// The recording documents' services, and the open recordings as the configuration report
// lists them.
#include "app/data/recording/KymarMemData.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/shell/AppSeams.h"
#include "app/shell/program/DocumentParts.h"
#include "platform/ui/Application.h"

namespace Kymar {
namespace {

// Null when there is no application object yet, and also when its document manager is missing or
// of another class.
KymarDocMan* Manager()
{
    TApplication* application = GetApplicationObject();
    return application ? dynamic_cast<KymarDocMan*>(application->GetDocManager()) : nullptr;
}

class ProgramOpenRecordings final : public OpenRecordings {
public:
    // Builds a new list on each call, so titles, dirty and sampling states are those of the moment
    // of asking. Without a manager the list is empty.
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
                // The count arrives signed and is stored unsigned: -1 would turn into
                // 18446744073709551615. A failed call, zero or a negative count therefore leaves
                // totalTicks at its default.
                if (SUCCEEDED(data->GetTotalTicks(&ticks)) && ticks > 0)
                    description.totalTicks = static_cast<uint64_t>(ticks);
            }
            found.push_back(std::move(description));
        }
        return found;
    }
};

// A static object, since SetOpenRecordings is given its bare address and nothing here takes it
// back.
ProgramOpenRecordings g_openRecordings;

} // namespace

void InstallCommandParts()
{
    // Fills the services through which the recording documents reach the shell, separate from the
    // report's list set next.
    InstallDocumentServices();
    SetOpenRecordings(&g_openRecordings);
}

} // namespace Kymar
