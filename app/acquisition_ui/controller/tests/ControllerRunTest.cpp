// A whole run on the user-interface thread into a real recording: another thread plays the
// unit's sampler, making ticks ready and posting the unit's notifications, while the
// controller's 40-ms timer hands the ticks over.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/acquisition_ui/controller/tests/ControllerFixture.h"
#include "app/data/recording/KymarMemData.h"
#include "app/data/testing/SimulatedDataSource.h"
#include "app/data/units/UnitConversion.h"
#include "platform/ui/MessageQueue.h"

namespace {

using namespace controller_test;
using namespace std::chrono_literals;
using C = DataAcquisitionController;
using Kymar::AllChanRef;
using Kymar::KymarMemData;

TEST_F(ControllerTest, AThreeSecondRunOfEightChannelsAtTenKilohertzFillsTheRecording)
{
    UnitConvert::InstallUnitsLibrary();
    constexpr int32_t kChannels = 8;
    constexpr int64_t kTicks = 30000;
    // An interval of 0.0001 s is 10,000 ticks a second, so the 30,000 ticks take three seconds.
    RecordAt(0.0001);
    Kel::COMPtr<Kymar::testing::SimulatedDataSource> samples;
    samples.Attach(new Kymar::testing::SimulatedDataSource(std::vector<uint32_t>(kChannels, kBlockKind16Bit), 0.0001));
    samples->produced = kTicks;
    unit.liveSource = samples.get();
    // Gives the record a known last tick, so the drain at the record's end can wait for all 30,000
    // ticks.
    script.end = static_cast<double>(kTicks);

    auto* recording = new KymarMemData(0, 16, 0);
    // Reference counted: the AddRef below is matched by the Release at the end of the test.
    recording->AddRef();
    Kel::COMPtr<ISamplingSetupSource> channels;
    channels.Attach(samples->NewChannelSetup());
    ASSERT_EQ(recording->PrepareChannels(channels.get()), S_OK);
    controller->SetSamplingTargets(recording, &observer, &setup);
    ASSERT_EQ(Start(), S_OK) << Kel::String(message).ToU16String().size();
    EXPECT_EQ(executionStates, std::vector<uint32_t>{0x80000001u});

    // The sampler: the record begins, ticks come in real time, the record ends at its last tick.
    HWND window = controller->GetHandle();
    // The thread never calls the controller. It moves the unit's tick count and posts to the
    // window handle fetched beforehand, so the notifications are handled on the thread that owns
    // the window.
    std::thread sampler([&] {
        ::PostMessage(window, C::kUnitMessage, C::kRecordBegins, 0);
        const auto start = std::chrono::steady_clock::now();
        for (int64_t ready = 0; ready < kTicks;) {
            std::this_thread::sleep_for(10ms);
            const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Derived from the clock, not from the number of sleeps, so a late wake-up catches up:
            // 0.012 s elapsed gives 120 ticks. The cap makes the last step land exactly on kTicks
            // and ends the loop.
            ready = std::min(kTicks, static_cast<int64_t>(elapsed * 10000));
            unit.liveTicks = ready;
            ::PostMessage(window, C::kUnitMessage, C::kNewSamples, 0);
        }
        ::PostMessage(window, C::kUnitMessage, C::kRecordEnded, 0);
    });
    // Bounds the wait, so a run that never ends fails the assertion below instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline &&
           (observer.log.empty() || observer.log.back() != "ended")) {
        Pump();
        std::this_thread::sleep_for(2ms);
    }
    // Must come before the assertions: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable terminates the process.
    sampler.join();
    ASSERT_EQ(observer.log.back(), "ended");
    EXPECT_FALSE(controller->IsSampling());
    EXPECT_EQ(executionStates, (std::vector<uint32_t>{0x80000001u, 0x80000000u}));

    int32_t total = -1;
    recording->GetTotalTicks(&total);
    EXPECT_EQ(total, kTicks);
    for (size_t c = 0; c < static_cast<size_t>(kChannels); ++c) {
        std::vector<int16_t> values;
        // The recording may be split into segments, so each channel's spans are joined in order
        // before comparing; a null start means the segment gives no samples.
        for (const AllChanRef& segment : recording->Segments()) {
            void* first = nullptr;
            void* last = nullptr;
            segment->At(c)->m_rawBlock->GetSampleSpan(&first, &last);
            if (first)
                values.insert(values.end(), static_cast<int16_t*>(first), static_cast<int16_t*>(last));
        }
        ASSERT_EQ(values.size(), static_cast<size_t>(kTicks)) << c;
        for (size_t k = 0; k < values.size(); ++k)
            ASSERT_EQ(values[k], samples->SampleAt(static_cast<int32_t>(c), static_cast<int64_t>(k))) << c << " " << k;
    }
    // The controller and the unit hold plain pointers to objects that end here, so they are
    // cleared before the recording is released and the source goes out of scope.
    controller->SetSamplingTargets(nullptr, nullptr, nullptr);
    unit.liveSource = nullptr;
    recording->Release();
}

} // namespace
