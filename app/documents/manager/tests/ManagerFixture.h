#pragma once
// A small world for document-manager tests and the recorder helper: the framework, a host
// whose units, windows and questions the test sets, a view standing in for the recording
// window, the user's cache folder in a temporary folder, and every message box.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/data/blocks/BlockFactory.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/segments/BlockStreamer.h"
#include "app/data/units/UnitConversion.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/DocTemplates.h"
#include "app/documents/recording/KymarDocument.h"
#include "base/errors/Errors.h"
#include "framework/client/QuonClassObject.h"
#include "framework/client/commands/Commands.h"
#include "framework/client/handlers/tests/TestFramework.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "platform/ui/MessageBox.h"

namespace manager_test {

using namespace Kymar;

inline void SetUpFramework()
{
    handlers_test::TestFramework::Get();
    static bool registered = [] {
        Quon::SRKeyFactory();
        RegisterModuleClassObjects(GetObjectFactory());
        Quon::RegisterFrameworkMessageClasses(GetObjectFactory());
        Quon::RegisterCommandClassObjects(GetObjectFactory());
        UnitConvert::InstallUnitsLibrary();
        return true;
    }();
    (void)registered;
}

// The recording window as far as the manager sees it: a view of the document.
class FakeRecordingView final : public TView {
public:
    explicit FakeRecordingView(TDocument& document) : TView(document) {}
    const char16_t* GetViewName() override { return KymarDataDocTemplate::kViewName; }
};

inline void InstallFakeViews()
{
    SetRecordingViewMaker([](DKymarDocument& document) -> TView* { return new FakeRecordingView(document); });
}

class FakeHost final : public KymarDocManHost {
public:
    bool IsAnyUnitSampling() override { return sampling; }
    double TotalSamplingRate() override { return rate; }
    int RecordingWindowCount() override { return windows; }
    bool IsApplicationVisible() override { return visible; }
    bool IsMacroRecording() override { return macroRecording; }
    int QueryRecover() override
    {
        ++recoverQuestions;
        return recoverAnswer;
    }
    uint32_t BufferHeapMaximum() override { return 8u << 20; }
    DiskBufferPrefs ReadDiskBufferPrefs() override { return prefs; }
    void WriteDiskBufferPrefs(const DiskBufferPrefs& written) override { prefs = written; }
    bool RunDiskBufferingDialog(const Kel::String&, uint32_t, DiskBufferPrefs& chosen) override
    {
        chosen = dialogChoice;
        return true;
    }

    bool sampling = false;
    double rate = 0;
    int windows = -1;
    bool visible = true;
    bool macroRecording = false;
    int recoverAnswer = 1;
    int recoverQuestions = 0;
    DiskBufferPrefs prefs;
    DiskBufferPrefs dialogChoice;
};

inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
inline Kel::String PathText(const std::filesystem::path& path) { return Kel::String(std::u16string_view(Wide(path.string()))); }

// Prepares a new recording for sampling: channels of 16-bit raw blocks in its template.
inline void PrepareLiveChannels(KymarMemData& data, int32_t channels)
{
    data.SetChannelCount(channels);
    AllChan& live = data.Template();
    live.SetCount(static_cast<size_t>(channels));
    live.m_info.secsPerTick = 0.001;
    for (int32_t c = 0; c < channels; ++c) {
        auto* rep = new BlockRep();
        BlockHeader header;
        header.samplesPerTick = 1;
        CreateBlock(kBlockKind16Bit, &header, rep->m_rawBlock.ClearForOutput());
        rep->m_streamer = BlockStreamerRef(new BlockStreamer());
        live.Slot(static_cast<size_t>(c)) = BlockRepRef(rep);
    }
}

// The raw samples of a channel over every segment, in order.
inline std::vector<int16_t> ChannelSamples(KymarMemData& data, size_t channel)
{
    std::vector<int16_t> samples;
    for (const AllChanRef& segment : data.Segments()) {
        BlockRep* rep = segment->At(channel);
        if (!rep || !rep->m_rawBlock)
            continue;
        if (rep->m_streamer)
            rep->m_streamer->LoadOnDemand(rep->m_rawBlock.get());
        void* first = nullptr;
        void* end = nullptr;
        rep->m_rawBlock->GetSampleSpan(&first, &end);
        if (first && end)
            samples.insert(samples.end(), static_cast<int16_t*>(first), static_cast<int16_t*>(end));
    }
    return samples;
}

} // namespace manager_test
