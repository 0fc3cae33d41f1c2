// A whole run through the unit-global object of a configured unit: the simulated unit streams
// in real time behind its link, two channels at 1 kHz are prepared, started, read through the
// unit's live faces while the sampling thread fills their rings, and stopped.
#include "hardware/driver/unit/DXGlobalsS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/errors/Errors.h"
#include "framework/interfaces/IEnumValues.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "hardware/driver/testing/SimulatedSampling.h"
#include "hardware/driver/unit/UnitPorts.h"
#include "hardware/unit/QuickSetCode.h"

namespace {

using namespace std::chrono_literals;

uint32_t RunBoxId(uint16_t number) { return 0x43220000u | number; }

// The index of the speed list's 1 kHz entry.
uint32_t KilohertzSpeed(const DXInChannelS& channel)
{
    const OptionLabelList* speeds = channel.FindOption(QuickSetCode::SpeedIndex);
    if (speeds)
        for (int32_t i = 0; i < speeds->Count(); ++i)
            if ((*speeds)[i].label.ToU16String() == u"1k")
                return (*speeds)[i].record.value;
    ADD_FAILURE() << "no 1k speed";
    return 0;
}

class UnitGlobalRun : public testing::Test {
protected:
    void SetUp() override
    {
        m_previousBox = Kel::SetAppMessageBox([](const Kel::MessageBoxCall&) { return 0; });
        m_dravex = std::make_unique<SimulatedDravex>();
        DXGlobalsS::Startup startup;
        startup.updater = &m_dravex->Updater();
        startup.boxIds = &RunBoxId;
        m_unit = std::make_unique<DXGlobalsS>(m_dravex->Link(), Kel::String(u"Sim Dravex"), nullptr, startup);
    }
    void TearDown() override
    {
        m_unit.reset();
        m_dravex.reset();
        Kel::SetAppMessageBox(m_previousBox);
    }

    // Reads what the channel's live enumerator holds from its first sample on.
    static std::vector<int16_t> LiveSamples(DXGlobal& unit, int32_t channel)
    {
        IEnumShortEx* samples = nullptr;
        if (unit.EnumLiveSamples(channel, &samples) != S_OK || !samples)
            return {};
        std::vector<int16_t> read(256);
        int32_t fetched = 0;
        samples->Next(static_cast<int32_t>(read.size()), read.data(), &fetched);
        samples->Release();
        read.resize(static_cast<size_t>(std::max(fetched, 0)));
        return read;
    }

    BootLogCatcher m_bootLog;
    Kel::AppMessageBoxFunction m_previousBox;
    std::unique_ptr<SimulatedDravex> m_dravex;
    std::unique_ptr<DXGlobalsS> m_unit;
};

TEST_F(UnitGlobalRun, TwoChannelsAtOneKilohertzRunIntoTheLiveRingsAndStop)
{
    for (int32_t c = 0; c < 2; ++c) {
        auto& channel = *static_cast<DXInChannelS*>(m_unit->GetInChannel(c));
        ASSERT_EQ(channel.SourceIndex(), c);
        ASSERT_EQ(channel.ApplyOption(QuickSetCode(QuickSetCode::SpeedIndex, 8, KilohertzSpeed(channel)), nullptr),
                  OptionsContainer::kApplied);
        channel.SetRecording(true);
    }
    EXPECT_EQ(m_unit->EnabledInputCount(), 2);
    EXPECT_GE(m_unit->SizeLiveBuffers(60), 2);
    EXPECT_DOUBLE_EQ(m_unit->GetTotalSampleRate(), 2000);

    Kel::String text;
    // The run posts its progress to a window; none is there to hear it.
    const auto window = reinterpret_cast<HWND>(0x10);
    ASSERT_EQ(m_unit->PrepareUnitSampling(0, window, text), 1) << text.NarrowText();
    EXPECT_TRUE(m_unit->SamplingStarted());
    m_dravex->streaming->StreamInRealTime(true);
    ASSERT_EQ(m_unit->StartSampling(0, text), 1) << text.NarrowText();
    EXPECT_TRUE(m_dravex->streaming->Running());
    EXPECT_EQ(m_dravex->streaming->RunChannels().size(), 2u);

    // A quarter of a second of samples reaches the live faces within a few seconds.
    int64_t ticks = 0;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (ticks < 250 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
        m_unit->WakeSampler();
        ASSERT_EQ(m_unit->GetLiveTickCount(&ticks), S_OK);
    }
    ASSERT_GE(ticks, 250);
    EXPECT_TRUE(m_unit->IsSampling());
    for (int32_t c = 0; c < 2; ++c) {
        const std::vector<int16_t> samples = LiveSamples(*m_unit, c);
        ASSERT_GE(samples.size(), 200u) << c;
        for (size_t k = 0; k < samples.size(); ++k)
            ASSERT_EQ(samples[k], SimulatedSampling::DefaultSample(static_cast<int16_t>(c + 1), k)) << c << " " << k;
    }

    EXPECT_TRUE(m_unit->StopUnitSampling(text)) << text.NarrowText();
    m_unit->StopSampling();
    EXPECT_FALSE(m_unit->IsSampling());
    // The unit runs again after the stop.
    ASSERT_EQ(m_unit->PrepareUnitSampling(0, window, text), 1) << text.NarrowText();
    ASSERT_EQ(m_unit->StartSampling(0, text), 1) << text.NarrowText();
    EXPECT_TRUE(m_unit->IsSampling());
    EXPECT_TRUE(m_unit->StopUnitSampling(text)) << text.NarrowText();
    EXPECT_FALSE(m_unit->IsSampling());
}

} // namespace
