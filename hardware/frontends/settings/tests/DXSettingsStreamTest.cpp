// The settings stream: round trips, the older formats and versions, and damaged streams.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "base/errors/Errors.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinStream.h"
#include "base/persist/StreamBuffers.h"
#include "hardware/frontends/settings/DXSettings.h"
#include "hardware/frontends/settings/tests/SettingsFixture.h"
#include "hardware/frontends/stimulator/Stimulator.h"
#include "hardware/unit/testing/SimulatedUnit.h"

namespace {

using namespace settings_test;
using C = QuickSetCode;
using unit_testing::SimulatedUnit;

constexpr HRESULT kBadCount = DXSettingsCodes::kBadCount;
constexpr HRESULT kUnknownVersion = DXSettingsCodes::kUnknownVersion;

// Where the format word lies in the stream of settings without input set-ups.
constexpr size_t kFormatAt = kDataAt + 11;

// Writes a count as the stream keeps it: the number and then its negation modulo 2^32, so that the
// two words add up to zero. A count of 3 is followed by 0xFFFFFFFD, and a count of 0 by another 0.
void Count(IBinOutStream* out, uint32_t n)
{
    out->WriteWord32(n);
    out->WriteWord32(0u - n);
}

// A document of no inputs whose channels the caller writes, of a format that ends there.
Bytes OldDocument(const std::function<void(IBinOutStream*)>& channels)
{
    return Stream([&](IBinOutStream* out) {
        out->WriteByte(1);
        Count(out, 0);
        out->WriteWord16(0);
        // Format 1 ends after the channel set-ups. Whatever later formats add, such as the number
        // of channels and the trigger, must then keep its default on reading.
        out->WriteWord16(1);
        channels(out);
    });
}

// One channel set-up of that version with the default conversions and a raw-mode code set.
void OldChannel(IBinOutStream* out, uint16_t version, const char16_t* name, uint32_t conversions = 22,
                uint16_t marker = 1)
{
    out->WriteWord16(version);
    out->WriteKelString(Kel::String(name).Interface());
    // The count and the loop below use the same number, so a caller who passes another count still
    // gets a well-formed list.
    Count(out, conversions);
    for (uint32_t i = 0; i < conversions; ++i)
        UnitConvHandle().Write(out);
    // The reader accepts 1 here. A test passes 2 to have the set-up refused as an unknown version.
    out->WriteWord16(marker);
    Count(out, 1);
    QuickSetCode(C::InputMode, 8, 1).WriteTo(out);
    // Comes back as the channel's default input, which is why the reading test expects 4.
    out->WriteWord16(4);
    out->WriteByte(1);
    // Version 2 added the display and version 3 the scale range. A version 1 set-up ends before
    // both, so the reader has to supply them.
    if (version > 1)
        KelDravex::ChannelDisplayInfo().Write(out);
    if (version > 2) {
        out->WriteDouble(100);
        out->WriteDouble(-100);
    }
}

class SettingsStream : public SettingsTest {
protected:
    // Settings of a unit with every kind of set-up changed from its defaults.
    static DXSettings Changed(SimulatedUnit& unit)
    {
        DXSettings settings(&unit);
        // One conversion goes to both an input and a channel, so that a round trip can show
        // whether the two still share one object afterwards.
        const UnitConvHandle shared = Conversion(2.5, true);
        // Some tests use a unit without inputs, where set-up 1 does not exist. The outputs further
        // down are guarded for the same reason.
        if (settings.GetNumInputSetups() > 1) {
            settings.SetInputUnitConvHandle(1, shared);
            settings.GetInputSetupForWrite(1).SetScale({5000, -1000});
        }
        ChannelSetup& channel = settings.GetChannelSetupForWrite(3);
        channel.SetName(Kel::String(u"Flow"));
        // The mode has to be set first: the next call names no mode and stores the conversion for
        // the mode the channel is in.
        channel.SetInputMode(C::Integral);
        channel.SetUnitConvForMode(shared);
        channel.SetScale({10.5, -0.25});
        channel.On = false;
        KelDravex::ChannelDisplayInfo display;
        display.colour = 0x123456;
        channel.SetDisplay(display);
        TriggerSetup& trigger = settings.GetTriggerSetup();
        trigger.source = 4;
        trigger.startMode = TriggerSetup::kStartBeforeTrigger;
        trigger.startTime = TriggerSetup::Duration(1.5);
        trigger.level = -300;
        trigger.cycleCount = 5;
        trigger.LimitCycles = true;
        settings.GetStimulator()->SetOutputRange(7);
        // Twelve channels in use is fewer than the sixteen set-ups held and differs from the
        // default of eight, so the two counts and the default can be told apart after a read.
        settings.SetNumChannels(12);
        if (settings.GetNumOutputSetups() > 0)
            settings.GetOutputSetupForWrite(0).Set(QuickSetCode(C::StimPulseCount, 0, 9));
        settings.GetUnitCodesForWrite().Set(QuickSetCode(C::GetDoesStimSwitch, 0, 1));
        settings.SetUnitSwitch(false);
        return settings;
    }
};

TEST_F(SettingsStream, WrittenSettingsReadBackEqual)
{
    SimulatedUnit unit(4, 2);
    const DXSettings written = Changed(unit);
    const Bytes bytes = Written(written);
    DXSettings read;
    ASSERT_EQ(ReadResult(read, bytes), S_OK);
    // Equal bytes after a second write cover every field that the stream holds. The single checks
    // below are still needed, because a field that is neither written nor read would pass this
    // comparison.
    EXPECT_EQ(Written(read), bytes);

    EXPECT_EQ(read.GetNumInputSetups(), 4);
    // All sixteen set-ups are stored, although only twelve channels are in use.
    EXPECT_EQ(read.GetNumChannelSetups(), 16);
    EXPECT_EQ(read.GetNumChannels(), 12);
    const ChannelSetup& channel = read.GetChannelSetup(3);
    EXPECT_EQ(channel.GetName(), Kel::String(u"Flow"));
    EXPECT_FALSE(channel.On);
    EXPECT_EQ(channel.Display().colour, 0x123456u);
    EXPECT_EQ(channel.Scale(), (ScaleRange{10.5, -0.25}));
    // One conversion, shared again after the read.
    EXPECT_EQ(channel.GetUnitConvForMode(C::CyclicIntegral).Get(), read.GetInputUnitConvHandle(1).Get());
    // The cast relies on the conversion having been made by the fixture's Conversion, which gives
    // a TestConversion.
    EXPECT_EQ(static_cast<TestConversion*>(channel.GetOwnUnitConvHandle().Get())->scale, 2.5);
    EXPECT_TRUE(read.GetInputSetup(1).IsUnitsOverridden());
    EXPECT_EQ(read.GetTriggerSetup().source, 4);
    EXPECT_EQ(read.GetTriggerSetup().level, -300);
    EXPECT_EQ(read.GetTriggerSetup().StartSeconds(), 1.5);
    EXPECT_EQ(read.GetStimulator()->GetOutputRange(), 7);
    EXPECT_FALSE(read.GetUnitSwitch());
    // Channel 3 was renamed before the write, yet names that come from a stream do not count as
    // changed.
    EXPECT_FALSE(read.NamesChanged());
}

TEST_F(SettingsStream, OlderFormatsReadWhatTheyHeldAndLeaveTheRest)
{
    // Without inputs there are no input set-ups of varying length ahead of the format word, so it
    // lies at the fixed place kFormatAt.
    SimulatedUnit unit(0, 2);
    const Bytes bytes = Written(Changed(unit));
    struct Case {
        uint16_t format;
        int32_t channels;
        bool trigger;
        int32_t outputs;
        bool unitCodes;
        bool unitSwitch;
    };
    // Each format adds to the one before: 2 the trigger and the stimulator, 3 the number of
    // channels, 4 the output set-ups, 5 the unit's codes and 6 the unit switch. A row holds the
    // written value where the format has the field, otherwise the default.
    const Case cases[] = {
        {1, 8, false, 0, false, true}, {2, 8, true, 0, false, true}, {3, 12, true, 0, false, true},
        {4, 12, true, 2, false, true}, {5, 12, true, 2, true, true},  {6, 12, true, 2, true, false},
    };
    for (const Case& c : cases) {
        Bytes patched = bytes;
        // Makes sure that the offset still points at the format word, whose low byte comes first.
        // If the layout ahead of it moved, this would fail before a wrong byte is patched.
        ASSERT_EQ(patched[kFormatAt], 6);
        // Only the format is altered. The bytes of the newer parts stay in the stream, so the
        // reader must stop by the format and not by the end of the data.
        patched[kFormatAt] = static_cast<uint8_t>(c.format);
        DXSettings read;
        ASSERT_EQ(ReadResult(read, patched), S_OK) << c.format;
        EXPECT_EQ(read.GetNumChannels(), c.channels) << c.format;
        // The defaults are source 1 and output range 5, against the written 4 and 7.
        EXPECT_EQ(read.GetTriggerSetup().source, c.trigger ? 4 : 1) << c.format;
        EXPECT_EQ(read.GetStimulator()->GetOutputRange(), c.trigger ? 7 : 5) << c.format;
        EXPECT_EQ(read.GetNumOutputSetups(), c.outputs) << c.format;
        if (c.outputs > 0) {
            QuickSetCode count;
            ASSERT_TRUE(read.GetOutputSetup(0).Find(C::StimPulseCount, count));
            EXPECT_EQ(count.value, 9u);
        }
        EXPECT_EQ(read.GetUnitCodes().Count() != 0, c.unitCodes) << c.format;
        EXPECT_EQ(read.GetUnitSwitch(), c.unitSwitch) << c.format;
    }
}

TEST_F(SettingsStream, DamagedHeadsCountsAndVersionsAreRefusedWithTheirCodes)
{
    SimulatedUnit unit(0, 2);
    const Bytes bytes = Written(Changed(unit));
    struct Case {
        const char* label;
        std::function<void(Bytes&)> damage;
        HRESULT code;
    };
    // Copies bytes because the counts start at odd offsets, where writing through a uint32_t
    // pointer could be misaligned.
    const auto put32 = [](Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    // Counted from kDataAt, the input count and its negation start at 1, the format word at 11,
    // the channel count at 13 and the first channel's version at 21. The input count is 0, so
    // writing 1 alone breaks the pair. The rows with 200 and 257 patch both words, which leaves
    // only the size to refuse.
    const Case cases[] = {
        {"first byte 2", [](Bytes& b) { b[0] = 2; }, kUnknownVersion},
        {"count without its negation", [&](Bytes& b) { put32(b, kDataAt + 1, 1); }, kBadCount},
        {"count past the bytes left", [&](Bytes& b) { put32(b, kDataAt + 1, 200); put32(b, kDataAt + 5, 0u - 200); }, kBadCount},
        {"count past the most set-ups", [&](Bytes& b) { put32(b, kDataAt + 1, 257); put32(b, kDataAt + 5, 0u - 257); }, kBadCount},
        {"format 7", [](Bytes& b) { b[kFormatAt] = 7; }, DXSettingsCodes::kNewerFormat},
        {"format 0", [](Bytes& b) { b[kFormatAt] = 0; }, DXSettingsCodes::kFormatZero},
        {"channel count without its negation", [&](Bytes& b) { put32(b, kDataAt + 13, 17); }, kBadCount},
        {"channel set-up version 4", [](Bytes& b) { b[kDataAt + 21] = 4; }, kUnknownVersion},
        {"cut short", [](Bytes& b) { b.pop_back(); }, Kel::KEL_E_MAPSTREAMREAD},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy and reads into new settings, so one kind of damage cannot
        // hide another.
        Bytes damaged = bytes;
        c.damage(damaged);
        DXSettings read;
        EXPECT_EQ(ReadResult(read, damaged), c.code) << c.label;
    }
}

TEST_F(SettingsStream, OldInputSetupsTakeTheOverrideCodeFromTheirConversion)
{
    SimulatedUnit unit(1, 0);
    DXSettings settings(&unit);
    settings.SetInputUnitConvHandle(0, Conversion(4.0, true));
    // The conversion asks for the override while the set-up's own code now denies it. This
    // disagreement shows which of the two a version goes by.
    settings.GetInputSetupForWrite(0).SetOverrideUnits(false);
    settings.GetInputSetupForWrite(0).SetScale({700, -700});
    const Bytes bytes = Written(settings);
    // With a single input its version comes directly after the count, at offset 9. The check
    // guards the patches below against a changed layout.
    ASSERT_EQ(bytes[kDataAt + 9], 5);
    struct Case {
        uint8_t version;
        ScaleRange scale;
        bool overridden;
    };
    // Version 5 trusts the stored code, so the override stays off. Version 3 takes it from the
    // conversion, which turns it on. The scale is read in both.
    const Case cases[] = {{5, {700, -700}, false}, {3, {700, -700}, true}};
    for (const Case& c : cases) {
        Bytes patched = bytes;
        patched[kDataAt + 9] = c.version;
        DXSettings read;
        ASSERT_EQ(ReadResult(read, patched), S_OK) << int(c.version);
        EXPECT_EQ(read.GetInputSetup(0).Scale(), c.scale) << int(c.version);
        EXPECT_EQ(read.GetInputSetup(0).IsUnitsOverridden(), c.overridden) << int(c.version);
        EXPECT_EQ(read.GetInputSetup(0).GetName(), Kel::String(u"Input 1"));
    }
    // Version 6 is unknown.
    Bytes newer = bytes;
    newer[kDataAt + 9] = 6;
    DXSettings read;
    EXPECT_EQ(ReadResult(read, newer), kUnknownVersion);
}

TEST_F(SettingsStream, ScaleRangesOfOldObjectStreamsAreIntegers)
{
    Bytes bytes(8);
    // The stream holds two 32-bit integers and no doubles. The first becomes the top and the
    // second the bottom, and they are not swapped although -20 is less than 300.
    const int32_t words[] = {-20, 300};
    std::memcpy(bytes.data(), words, sizeof words);
    Bytes framed(4);
    // The header word made from 3 has to come before the data, as the range's reader goes by the
    // version of the object it is in.
    const uint32_t header = Kel::HeaderWord(3);
    std::memcpy(framed.data(), &header, 4);
    framed.insert(framed.end(), bytes.begin(), bytes.end());
    Kel::ByteInBuf buffer(framed.data(), framed.size());
    Kel::VersionBinIStream in(&buffer, false);
    ScaleRange scale;
    ASSERT_EQ(scale.Read(&in), S_OK);
    EXPECT_EQ(scale, (ScaleRange{-20, 300}));
}

TEST_F(SettingsStream, OldChannelSetupsKeepTheirPaletteColourAndShortDocumentsGrowToSixteen)
{
    // Three version 1 set-ups are fewer than the sixteen that settings hold. The missing ones are
    // filled up with defaults, so set-up 3 is named "Channel 4" while set-up 2 keeps "Old".
    const Bytes first = OldDocument([](IBinOutStream* out) {
        Count(out, 3);
        for (int i = 0; i < 3; ++i)
            OldChannel(out, 1, u"Old");
    });
    DXSettings read;
    ASSERT_EQ(ReadResult(read, first), S_OK);
    ASSERT_EQ(read.GetNumChannelSetups(), 16);
    KelDravex::ChannelDisplayInfo palette;
    // A version 1 set-up stores no display, so its colour must be the default for its index, here
    // 2.
    palette.SetDefault(2);
    EXPECT_EQ(read.GetChannelSetup(2).Display().colour, palette.colour);
    EXPECT_EQ(read.GetChannelSetup(2).GetName(), Kel::String(u"Old"));
    EXPECT_EQ(read.GetChannelSetup(2).DefaultInput(), 4);
    EXPECT_EQ(read.GetChannelSetup(2).Scale(), ScaleRange());
    EXPECT_EQ(read.GetChannelSetup(3).GetName(), Kel::String(u"Channel 4"));
    // Format 1 does not hold the number of channels in use, so it is the default 8 and not the
    // three set-ups stored.
    EXPECT_EQ(read.GetNumChannels(), 8);

    const Bytes twenty = OldDocument([](IBinOutStream* out) {
        Count(out, 20);
        for (int i = 0; i < 20; ++i)
            OldChannel(out, 3, u"New");
    });
    // Reads into settings that are already filled: the new set-ups replace the earlier sixteen,
    // and twenty are kept without being cut back.
    ASSERT_EQ(ReadResult(read, twenty), S_OK);
    EXPECT_EQ(read.GetNumChannelSetups(), 20);
    EXPECT_EQ(read.GetChannelSetup(19).Scale(), (ScaleRange{100, -100}));

    struct Case {
        const char* label;
        Bytes bytes;
        HRESULT code;
    };
    const Case damaged[] = {
        {"version 4", OldDocument([](IBinOutStream* out) { Count(out, 1), OldChannel(out, 4, u"x"); }), kUnknownVersion},
        {"marker word 2",
         OldDocument([](IBinOutStream* out) { Count(out, 1), OldChannel(out, 3, u"x", 22, 2); }), kUnknownVersion},
        {"conversion count",
         OldDocument([](IBinOutStream* out) {
             Count(out, 1);
             out->WriteWord16(3);
             out->WriteKelString(Kel::String(u"x").Interface());
             out->WriteWord32(22);
             // Repeats 22 where its negation belongs. The reader refuses the set-up at this point,
             // so the record needs no further bytes.
             out->WriteWord32(22);
         }),
         kBadCount},
    };
    for (const Case& c : damaged)
        EXPECT_EQ(ReadResult(read, c.bytes), c.code) << c.label;
}

TEST_F(SettingsStream, TheTriggerRecordReadsEveryVersionAndRefusesANewerOne)
{
    // Builds a trigger record as the given version lays it out. Later versions only append: 2 the
    // timer period and the cycle count, 3 the byte that limits the cycles.
    const auto trigger = [](uint8_t version, int16_t source) {
        return Stream([=](IBinOutStream* out) {
            out->WriteByte(version);
            out->WriteWord16(static_cast<unsigned short>(source));
            for (int i = 0; i < 3; ++i)
                out->WriteWord16(1);
            out->WriteWord32(static_cast<ULONG>(-5));
            out->WriteWord16(2);
            // Times take two doubles each, with the seconds in the first. The third value is
            // therefore the stop time of 2 seconds.
            for (double d : {1.0, 0.0, 2.0, 0.0})
                out->WriteDouble(d);
            if (version >= 2) {
                out->WriteDouble(3.0);
                out->WriteDouble(0.0);
                out->WriteWord32(4);
            }
            if (version >= 3)
                out->WriteByte(1);
        });
    };
    // The trigger reports a failed read by throwing. Turning the exception into its code lets the
    // cases compare plain results.
    const auto read = [](const Bytes& bytes, TriggerSetup& setup) -> HRESULT {
        Kel::ByteInBuf buffer(bytes.data(), bytes.size());
        Kel::BinInStreamImpl in(&buffer, false);
        try {
            setup.Read(&in);
        } catch (const XKel& error) {
            return error.Code();
        }
        return S_OK;
    };
    struct Case {
        uint8_t version;
        int16_t written;
        int32_t source;
        double period;
        int32_t cycles;
        bool limit;
    };
    // Version 1 sources of 0 and below move down by one, so 0 becomes -1 and -3 becomes -4, while
    // 1 stays. From version 2 on, 0 and -3 are read as they stand. Fields that a version lacks
    // keep their defaults: period 0, one cycle, no limit.
    const Case cases[] = {{1, 0, -1, 0, 1, false}, {1, 1, 1, 0, 1, false}, {1, -3, -4, 0, 1, false},
                          {2, 0, 0, 3, 4, false},  {3, -3, -3, 3, 4, true}};
    for (const Case& c : cases) {
        // Built without an external trigger. The record does not carry that fact, so reading must
        // leave it alone, as the last check of the loop confirms.
        TriggerSetup setup(false);
        ASSERT_EQ(read(trigger(c.version, c.written), setup), S_OK);
        EXPECT_EQ(setup.source, c.source) << int(c.version) << " " << c.written;
        EXPECT_EQ(setup.level, -5);
        EXPECT_EQ(setup.markerChannel, 2);
        EXPECT_EQ(setup.StopSeconds(), 2.0);
        EXPECT_EQ(setup.TimerPeriodSeconds(), c.period);
        EXPECT_EQ(setup.cycleCount, c.cycles);
        EXPECT_EQ(setup.LimitCycles, c.limit);
        EXPECT_FALSE(setup.HasExternalTrigger);
    }
    TriggerSetup setup;
    EXPECT_EQ(read(trigger(4, 0), setup), kUnknownVersion);
    // A version 3 record without its last byte lacks only the cycle limit, and everything before
    // it could be read.
    Bytes shortRecord = trigger(3, 6);
    shortRecord.pop_back();
    EXPECT_EQ(read(shortRecord, setup), Kel::KEL_E_MAPSTREAMREAD);
    // The record's source was 6, but the set-up still has the user source: a read that fails
    // midway must not leave that value behind.
    EXPECT_EQ(setup.source, TriggerSetup::kSourceUser);
}

} // namespace
