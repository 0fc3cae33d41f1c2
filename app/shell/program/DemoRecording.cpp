// Writes a recording to try the program on, saved with the recording document's own file code:
// by default ten seconds of a pulse-like wave and a slow breathing wave at 1 kHz; given a
// length and a channel count, that many channels at 1 kHz of an EEG-like mix (slow waves,
// alpha and theta, mains hum, noise and spikes), as the user-level tests browse, in segments
// of 16,000 ticks or of the length given.
//
//   kymar_demo_recording <file.kelkym> <run tree with the framework> [<seconds> <channels> [<segment ticks>]]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/units/UnitConversion.h"
#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/recording/KymarDocument.h"
#include "base/errors/Errors.h"
#include "base/oem/OemNames.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/HostMessageClasses.h"
#include "framework/client/QuonClassObject.h"
#include "framework/client/docagg/DocumentAggregates.h"
#include "platform/com/CodePage.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/kernel/ModulePath.h"

namespace {

using namespace Kymar;

constexpr uint32_t kTicks = 10000;
constexpr double kSecondsPerTick = 0.001;
constexpr uint32_t kSegmentTicks = 16000;
// A segment holds at most this many ticks; its blocks hold one sample a tick.
constexpr uint32_t kMostSegmentTicks = 1000000;
// Long recordings reuse a few sets of blocks in turn: pages differ from their neighbours
// while the writer's memory stays small.
constexpr uint32_t kBlockSets = 7;

// The writer is the file's only user: no disk buffer, no recovery, no other documents.
class WriterAccess final : public KymarDocManAccess {
public:
    DocTemplateKind TemplateKindOf(const Kel::String&) override { return DocTemplateKind::Data; }
    IStorage* RecoveryStorage(Kel::String&) override { return nullptr; }
    IStorage* BufferRootStorage() override { return nullptr; }
    Kel::String NewBufferStorageName() override { return Kel::String(u"DocStg1"); }
    int NextUntitledNumber() override { return 0; }
    bool ClosingNormally() override { return true; }
    void SavedUnderNewName(DKymarDocument&) override {}
};

std::vector<int16_t> Wave(double (*shape)(double seconds))
{
    std::vector<int16_t> samples(kTicks);
    for (uint32_t i = 0; i < kTicks; ++i)
        samples[i] = static_cast<int16_t>(std::lround(shape(i * kSecondsPerTick) * 12000.0));
    return samples;
}

double Pulse(double t)
{
    const double phase = std::fmod(t * 1.2, 1.0);
    return std::exp(-std::pow((phase - 0.3) / 0.03, 2.0)) - 0.15 * std::exp(-std::pow((phase - 0.6) / 0.08, 2.0));
}

double Breathing(double t) { return 0.6 * std::sin(2.0 * std::numbers::pi * 0.25 * t); }

// One channel's segment of the EEG-like mix; each channel and set has its own phases.
std::vector<int16_t> EegLike(uint32_t channel, uint32_t set, uint32_t segmentTicks, std::mt19937& random)
{
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    std::normal_distribution<double> noise(0.0, 0.04);
    const double phase = 0.7 * channel + 1.3 * set;
    const double start = set * segmentTicks * kSecondsPerTick;
    std::vector<int16_t> samples(segmentTicks);
    for (uint32_t i = 0; i < segmentTicks; ++i) {
        const double t = start + i * kSecondsPerTick;
        double v = 0.35 * std::sin(kTwoPi * 0.8 * t + phase) + 0.25 * std::sin(kTwoPi * 10.0 * t + 2 * phase) +
                   0.15 * std::sin(kTwoPi * 6.0 * t + 3 * phase) + 0.05 * std::sin(kTwoPi * 50.0 * t) + noise(random);
        if ((i + 997 * channel + 3001 * set) % 4000 < 20)
            v += 0.5 * std::sin(kTwoPi * (i % 4000) / 40.0);
        samples[i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 12000.0));
    }
    return samples;
}

BlockRepRef RepOf(const std::vector<int16_t>& samples)
{
    auto* rep = new BlockRep();
    rep->m_rawBlock = recording_test::BlockOf(samples);
    rep->m_streamer = BlockStreamerRef(new BlockStreamer());
    return BlockRepRef(rep);
}

void AddDemoSegment(KymarMemData& data)
{
    AllChanRef segment = NewSegment(2);
    segment->m_info.length = kTicks;
    segment->m_info.flags = kRecordStart;
    segment->m_info.secsPerTick = kSecondsPerTick;
    segment->m_info.startTime.SetToNow();
    segment->Slot(0) = RepOf(Wave(&Pulse));
    segment->Slot(1) = RepOf(Wave(&Breathing));
    data.AppendSegment(segment);
    data.SetChannelNameText(0, Kel::String(u"Pulse"));
    data.SetChannelNameText(1, Kel::String(u"Breathing"));
}

void AddLongRecording(KymarMemData& data, uint64_t ticks, uint32_t channels, uint32_t segmentTicks)
{
    std::mt19937 random(52);
    std::vector<std::vector<Kel::COMPtr<IBlockData>>> sets(kBlockSets);
    for (uint32_t set = 0; set < kBlockSets; ++set)
        for (uint32_t c = 0; c < channels; ++c)
            sets[set].push_back(recording_test::BlockOf(EegLike(c, set, segmentTicks, random)));
    TimeDate start;
    start.SetToNow();
    uint32_t index = 0;
    for (uint64_t done = 0; done < ticks; done += segmentTicks, ++index) {
        AllChanRef segment = NewSegment(channels);
        segment->m_info.length = static_cast<uint32_t>(std::min<uint64_t>(segmentTicks, ticks - done));
        segment->m_info.flags = done == 0 ? kRecordStart : 0;
        segment->m_info.secsPerTick = kSecondsPerTick;
        segment->m_info.startTime = start;
        for (uint32_t c = 0; c < channels; ++c) {
            auto* rep = new BlockRep();
            rep->m_rawBlock = sets[index % kBlockSets][c];
            rep->m_streamer = BlockStreamerRef(new BlockStreamer());
            segment->Slot(c) = BlockRepRef(rep);
        }
        data.AppendSegment(segment);
    }
    for (uint32_t c = 0; c < channels; ++c)
        data.SetChannelNameText(c, Kel::String(std::u16string_view(Utf8ToUtf16("EEG " + std::to_string(c + 1)))));
}

int Fail(const char* what)
{
    std::fprintf(stderr, "kymar_demo_recording: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 5 && argc != 6)
        return Fail("usage: kymar_demo_recording <file.kelkym> <run tree> [<seconds> <channels> [<segment ticks>]]");
    uint64_t seconds = 0;
    uint32_t channels = 0;
    uint32_t segmentTicks = kSegmentTicks;
    if (argc == 6) {
        segmentTicks = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10));
        if (segmentTicks == 0 || segmentTicks > kMostSegmentTicks)
            return Fail("a segment holds 1 to 1,000,000 ticks");
    }
    if (argc >= 5) {
        seconds = std::strtoull(argv[3], nullptr, 10);
        channels = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
        if (seconds == 0 || channels == 0 || channels > kMaxChannels)
            return Fail("the length is whole seconds above 0, the channels 1 to 32");
    }
    Kel::SetOemTokenReplacer(&Kel::ReplaceOemTokens);
    // What the document would tell the user goes to the error output: there is no screen.
    Kel::SetAppMessageBox([](const Kel::MessageBoxCall& call) {
        std::fprintf(stderr, "kymar_demo_recording: %s\n", Utf16ToUtf8(call.text.View()).c_str());
        return call.defaultAnswer;
    });
    kernel::SetProgramFolderOverride(Utf8ToUtf16(argv[2]));
    if (FAILED(OleInitialize(nullptr)))
        return Fail("COM does not start");
    Kel::COMPtr<IQuonFrameWork> framework;
    if (FAILED(QuonGetClassObject(Quon::CLSID_QuonFrameWork, IQuonFrameWork::iid, framework.ClearForOutputVoid())) ||
        !framework || FAILED(framework->Initialize()))
        return Fail("the framework does not start");
    UseHostMessageClasses();
    RegisterModuleClassObjects();
    UnitConvert::InstallUnitsLibrary();
    // A recording document keeps its data in its data object over the framework's document.
    RegisterDocumentAggregateClasses(nullptr);
    InstallDocDataInfo();

    int result = 0;
    {
        WriterAccess access;
        DKymarDocument document(&access);
        if (!document.InitDoc())
            return Fail("the recording cannot be made");
        if (channels == 0)
            AddDemoSegment(*document.GetMemData());
        else
            AddLongRecording(*document.GetMemData(), seconds * 1000, channels, segmentTicks);
        document.GetMemData()->RebuildSegmentInfo();
        const Kel::String path(std::u16string_view(Utf8ToUtf16(argv[1])));
        // A save that fails has said why and left the old file as it was.
        try {
            if (!document.SaveAsFile(path, false, 0, 0))
                result = Fail("the recording cannot be saved");
        } catch (const XKel&) {
            result = Fail("the recording cannot be saved");
        } catch (const std::exception& error) {
            result = Fail(error.what());
        }
        document.Close();
    }
    RevokeDocumentAggregateClasses();
    framework->Cleanup();
    framework.Reset();
    OleUninitialize();
    return result;
}
