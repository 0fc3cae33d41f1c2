// A run of the program that records: the document manager with its disk buffer, a new
// recording document sampling two channels from a fake source in steps, and a line on the
// standard output each time a segment is complete ("segments N ticks T"). The test kills it
// with SIGKILL while it samples and recovers the recording in a process of its own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/data/testing/SimulatedDataSource.h"
#include "app/documents/manager/tests/ManagerFixture.h"
#include "platform/ui/Application.h"

using namespace manager_test;

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TApplication application(u"recorder");
    SetUpFramework();
    InstallFakeViews();
    Kel::SetAppMessageBox([](const Kel::MessageBoxCall& call) { return call.defaultAnswer; });
    SetMessageBoxAnswerer([](const MessageBoxRequest&) { return IDOK; });
    const int steps = argc > 1 ? std::atoi(argv[1]) : 1000000;

    FakeHost host;
    KymarDocMan manager(&host);
    if (manager.RecoverDiskBuffers() != 0) {
        std::printf("recovery where none was due\n");
        return 2;
    }
    TDocument* made = manager.CreateDocument(RecordingDataTemplate(), nullptr, nullptr, kCreateNew);
    auto* document = dynamic_cast<DKymarDocument*>(made);
    if (!document || !document->GetBufferStorage()) {
        std::printf("no document\n");
        return 3;
    }
    KymarMemData& data = *document->GetMemData();
    PrepareLiveChannels(data, 2);
    document->OpenBufferMaps();

    auto* source = new Kymar::testing::SimulatedDataSource();
    const TimeDate start(1000.0, 0.0);
    if (FAILED(data.BeginSampling(source, &start, 0, 0, 0, VARIANT_TRUE))) {
        std::printf("no sampling\n");
        return 4;
    }
    std::printf("sampling %s\n", std::u16string(manager.BufferHeap().FilePath().View()).empty() ? "-" : "heap");
    std::fflush(stdout);
    constexpr int32_t kStep = 813;
    size_t reported = 0;
    for (int step = 0; step < steps; ++step) {
        source->produced += kStep;
        if (FAILED(data.AddSampledData(kStep))) {
            std::printf("sampling failed\n");
            return 5;
        }
        const size_t segments = data.Segments().size();
        if (segments > 1 && segments - 1 > reported) {
            reported = segments - 1;
            int64_t complete = 0;
            for (size_t s = 0; s < reported; ++s)
                complete += data.Segments()[s]->m_info.length;
            std::printf("segments %zu ticks %lld\n", reported, static_cast<long long>(complete));
            std::fflush(stdout);
        }
    }
    std::printf("done\n");
    std::fflush(stdout);
    // Waits to be killed: the run never ends normally.
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}
