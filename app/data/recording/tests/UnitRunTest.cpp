// A run from the simulated recording unit into a recording, end to end in process: the unit
// streams in real time behind the loopback link, the driver's sampling thread takes the
// samples into the unit's live rings, and the recording appends what the unit's live faces
// hand it, as the acquisition drives it every sampling period.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/testing/SimulatedDataSource.h"
#include "app/data/units/UnitConversion.h"
#include "hardware/driver/model/DXChannel.h"
#include "hardware/driver/sampling/LiveData.h"
#include "hardware/driver/testing/ProfiledUnitGlobal.h"
#include "hardware/driver/testing/SamplingRig.h"

namespace {

using namespace Kymar;
using namespace std::chrono_literals;

// A channel below the input count takes its own input back.
class OwnInputChannel : public DXInChannel {
public:
    using DXInChannel::DXInChannel;
    // Answers the source option itself by setting the input the record names, and returns without
    // asking the base class. Other options go to the base class unchanged.
    int ApplyOption(const QuickSetCode& record, IQuickSetCodeSet* observer) override
    {
        if (record.Code() == QuickSetCode::kSourceInput) {
            SetSource(static_cast<int32_t>(record.IntValue()));
            return 2;
        }
        return DXInChannel::ApplyOption(record, observer);
    }
};

// A unit that owns its input channels and hands out plain pointers to them, so a pointer from
// GetInChannel is good only while the unit lives.
class TwoChannelUnit : public ProfiledUnitGlobal {
public:
    TwoChannelUnit() : ProfiledUnitGlobal(Profile())
    {
        for (int32_t i = 0; i < GetInChannelCount(); ++i)
            channels.push_back(std::make_unique<OwnInputChannel>(*this, Kel::String(u"In"), i));
        // Each input gets a channel, but only the first two are set to record, at 0.001 s per
        // sample, to match the two channels added to the rig.
        for (int32_t i = 0; i < 2; ++i) {
            channels[size_t(i)]->SetRecording(true);
            channels[size_t(i)]->SetSampleInterval(0.001);
        }
    }
    DXInChannel* GetInChannel(int32_t index) override
    {
        // An index outside the list gives null and doesn't read past the vector.
        return index >= 0 && index < static_cast<int32_t>(channels.size()) ? channels[size_t(index)].get() : nullptr;
    }
    using ProfiledUnitGlobal::GetInChannel;
    std::vector<std::unique_ptr<OwnInputChannel>> channels;
};

// The unit's data source face over its sampling side.
class UnitSource final : public ComObject<IKymarDataSource> {
public:
    // Forwards to the sampling side and keeps only a reference to it, so the LiveData must outlive
    // this object. In the test it is declared earlier and therefore destroyed later.
    explicit UnitSource(LiveData& live) : m_live(live) {}
    HRESULT EnumLiveSamples(int32_t channel, IEnumShortEx** out) override { return m_live.EnumLiveSamples(channel, out); }
    // Both channels of the run are 16-bit, so the float face isn't offered.
    HRESULT EnumLiveFloatSamples(int32_t, IEnumFloatEx**) override { return E_NOTIMPL; }
    HRESULT GetLiveTickCount(int64_t* ticks) override { return m_live.GetLiveTickCount(ticks); }

private:
    LiveData& m_live;
};

TEST(UnitRun, TwoSecondsAtOneKilohertzOnTwoChannelsReachTheRecordingInOrder)
{
    UnitConvert::InstallUnitsLibrary();
    SamplingRig::Options options;
    options.analogInputs = 2;
    options.digitalInput = false;
    SamplingRig rig(options);
    TwoChannelUnit unit;
    unit.SizeLiveBuffers(10);
    LiveData live(unit, rig);
    // The two refer to each other: live is built on the rig, and only then can the rig be pointed
    // at live. This has to be done before sampling is prepared.
    rig.live = &live;
    // A made-up handle that isn't null; no window is created for the test.
    rig.window = reinterpret_cast<HWND>(0x10);
    rig.AddChannel(0, 0, 1000);
    rig.AddChannel(1, 1, 1000);

    Kel::String text;
    ASSERT_EQ(live.PrepareSampling(text), 1);
    // Real-time streaming is chosen before the run starts, so ticks arrive at the pace the loop
    // below polls for.
    rig.streaming->StreamInRealTime(true);
    ASSERT_EQ(rig.handler->StartRun(0), 1);

    auto* recording = new KymarMemData(0, 16, 0);
    recording->AddRef();
    Kel::COMPtr<Kymar::testing::SimulatedDataSource> shape;
    // Supplies only the channel set-up and the start time. The samples come from the unit through
    // UnitSource.
    shape.Attach(new Kymar::testing::SimulatedDataSource({kBlockKind16Bit, kBlockKind16Bit}, 0.001));
    Kel::COMPtr<ISamplingSetupSource> setup;
    setup.Attach(shape->NewChannelSetup());
    // The recording is taken through its steps in order: prepare the channels, report the start,
    // begin with a source, add data, end and finish.
    ASSERT_EQ(recording->PrepareChannels(setup.get()), S_OK);
    ASSERT_EQ(recording->SamplingStarted(), S_OK);
    Kel::COMPtr<UnitSource> holder;
    holder.Attach(new UnitSource(live));
    UnitSource* source = holder.get();
    ASSERT_EQ(recording->BeginSampling(source, &shape->startTime, 0, 0, 0, VARIANT_TRUE), S_OK);

    // Every sampling period the recording takes the ticks the unit's faces say are there.
    constexpr int64_t kTicks = 2000;
    int64_t added = 0;
    const auto end = std::chrono::steady_clock::now() + 10s;
    // Two seconds of data have ten seconds to arrive. If the unit stalls, the loop still ends and
    // the check after it fails.
    while (added < kTicks && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(50ms);
        int64_t ticks = 0;
        ASSERT_EQ(source->GetLiveTickCount(&ticks), S_OK);
        // The unit keeps streaming past the goal, so the count is capped. With 1980 ticks added
        // and 2030 there, the recording takes 20 and ends at exactly 2000.
        const int64_t now = std::min(ticks, kTicks);
        if (now > added) {
            // Takes the number of new ticks, not the running total; added must then move on, or
            // the same ticks would be asked for twice.
            ASSERT_EQ(recording->AddSampledData(static_cast<int32_t>(now - added)), S_OK);
            added = now;
        }
    }
    ASSERT_EQ(added, kTicks);
    // The unit stops before the recording ends its sampling, and the live side is closed last.
    EXPECT_TRUE(rig.handler->StopRun());
    ASSERT_EQ(recording->EndSampling(), S_OK);
    ASSERT_EQ(recording->FinishSampling(), S_OK);
    EXPECT_TRUE(live.StopSampling());

    int32_t total = -1;
    recording->GetTotalTicks(&total);
    EXPECT_EQ(total, kTicks);
    for (size_t c = 0; c < 2; ++c) {
        std::vector<int16_t> samples;
        for (const AllChanRef& segment : recording->Segments()) {
            void* first = nullptr;
            void* last = nullptr;
            segment->At(c)->m_rawBlock->GetSampleSpan(&first, &last);
            if (first)
                samples.insert(samples.end(), static_cast<int16_t*>(first), static_cast<int16_t*>(last));
        }
        ASSERT_EQ(samples.size(), static_cast<size_t>(kTicks)) << c;
        // Comparing by position catches lost, repeated and swapped samples alike. The simulated
        // inputs count from 1, hence c + 1.
        for (size_t k = 0; k < samples.size(); ++k)
            ASSERT_EQ(samples[k], SimulatedSampling::DefaultSample(static_cast<int16_t>(c + 1), k)) << c << " " << k;
    }
    recording->Release();
}

} // namespace
