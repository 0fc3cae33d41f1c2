// Writes a small recording to try the program on: ten seconds of a pulse-like wave and a
// slow breathing wave at 1 kHz, saved with the recording document's own file code.
//
//   kymar_demo_recording <file.kelkym> <run tree with the framework>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "app/data/recording/tests/SegmentFixture.h"
#include "app/data/units/UnitConversion.h"
#include "app/documents/recording/KymarDocument.h"
#include "base/oem/OemNames.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/HostMessageClasses.h"
#include "framework/client/QuonClassObject.h"
#include "platform/com/CodePage.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/kernel/ModulePath.h"

namespace {

using namespace Kymar;

constexpr uint32_t kTicks = 10000;
constexpr double kSecondsPerTick = 0.001;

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

int Fail(const char* what)
{
    std::fprintf(stderr, "kymar_demo_recording: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return Fail("usage: kymar_demo_recording <file.kelkym> <run tree>");
    Kel::SetOemTokenReplacer(&Kel::ReplaceOemTokens);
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

    int result = 0;
    {
        WriterAccess access;
        DKymarDocument document(&access);
        if (!document.InitDoc())
            return Fail("the recording cannot be made");
        AllChanRef segment = NewSegment(2);
        segment->m_info.length = kTicks;
        segment->m_info.flags = kRecordStart;
        segment->m_info.secsPerTick = kSecondsPerTick;
        segment->m_info.startTime.SetToNow();
        const std::vector<int16_t> channels[] = {Wave(&Pulse), Wave(&Breathing)};
        for (size_t c = 0; c < 2; ++c) {
            auto* rep = new BlockRep();
            rep->m_rawBlock = recording_test::BlockOf(channels[c]);
            rep->m_streamer = BlockStreamerRef(new BlockStreamer());
            segment->Slot(c) = BlockRepRef(rep);
        }
        document.GetMemData()->AppendSegment(segment);
        document.GetMemData()->RebuildSegmentInfo();
        document.GetMemData()->SetChannelNameText(0, Kel::String(u"Pulse"));
        document.GetMemData()->SetChannelNameText(1, Kel::String(u"Breathing"));
        const Kel::String path(std::u16string_view(Utf8ToUtf16(argv[1])));
        if (!document.SaveAsFile(path, false, 0, 0))
            result = Fail("the recording cannot be saved");
        document.Close();
    }
    framework->Cleanup();
    framework.Reset();
    OleUninitialize();
    return result;
}
