// The find criteria on small recordings: positions, moves, values, comments and event
// markers; their records; their class objects through the framework.
#include "app/editing/find/FindCriteria.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "framework/client/QuonAccess.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Window.h"
#include "platform/ui/controls/Controls.h"

namespace {

using namespace datainfo_test;
using namespace Kymar;

// Builds small recordings whose right answers can be worked out by hand, runs find criteria over
// them through one search helper and compares the status and packed position that come back. A
// second set of checks writes criteria to byte streams, reads them back through their class
// objects, and drives their sub-dialog code against a window with matching control ids. The
// random-data test instead compares the value criteria with a plain model kept in the test itself.
// The class objects hold last-used parameters that outlive a single test, so tests that change
// them reset them at the end.
constexpr uint32_t kMarkerFlags = 0x80000000;

// A one-channel segment of the samples.
AllChanRef SamplesSegment(const std::vector<int16_t>& samples, uint32_t flags)
{
    // A single-channel segment at 1 ms per tick, so a tick is directly an index into the samples.
    // The start time is the same for each segment made here; in documents built from several of
    // them, record boundaries come from the flags argument.
    AllChanRef segment = NewSegment(1);
    segment->m_info.length = static_cast<uint32_t>(samples.size());
    segment->m_info.flags = flags;
    segment->m_info.secsPerTick = 0.001;
    segment->m_info.startTime = TimeDate(1000, 0);
    auto* rep = new BlockRep();
    // The samples go in as the raw block of a new BlockRep, which is then handed to slot 0. A
    // segment whose slot is left unset serves elsewhere in these tests as a stretch of missing
    // samples.
    rep->m_rawBlock = BlockOf(samples);
    rep->m_streamer = BlockStreamerRef(new BlockStreamer());
    segment->Slot(0) = BlockRepRef(rep);
    return segment;
}

template <typename T>
Kel::COMPtr<IKymarFind> Make(const typename T::Params& params = {})
{
    // The new criterion goes straight into a COMPtr, so a temporary made inside an argument list
    // lives until the end of that full expression, long enough for the search it is passed to.
    return Kel::COMPtr<IKymarFind>(new T(params));
}

// Status and packed position are compared together. A miss equals kMissed only if its status is
// exactly kNotFound, so an error code does not pass for an ordinary miss.
struct Result {
    HRESULT hr;
    uint32_t position;
    bool operator==(const Result&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Result& r)
{
    // Prints the packed position as segment:tick, with the segment in the upper 16 bits and the
    // tick in the lower 16. For example 0x000100FA prints as 1:250.
    return out << (r.hr == kFound ? "found " : "not found ") << (r.position >> 16) << ":" << (r.position & 0xFFFF);
}

// Runs one search on the document's data; direction is 1 for forward and 0 for backward. On
// anything but kFound the output position is replaced by kNoPosition, so a value left there by an
// unsuccessful search cannot affect the comparison.
Result Look(IKymarFind* criterion, DKymarDocument& document, int32_t channel, int32_t direction, uint32_t start)
{
    uint32_t found = kNoPosition;
    const HRESULT hr = criterion->Find(static_cast<IKymarData2*>(document.GetMemData()), channel, direction, start, &found);
    return {hr, hr == kFound ? found : kNoPosition};
}

Result Found(uint32_t segment, uint32_t tick) { return {kFound, PackPosition(segment, tick)}; }
const Result kMissed{kNotFound, kNoPosition};

class FindCriteriaTest : public DataInfoTest {};

TEST_F(FindCriteriaTest, PositionsAndMovesFindTheirPlaces)
{
    // Segments 0 and 1 form one record because segment 1 lacks kRecordStart; segment 2 opens the
    // second record. The record criteria therefore have to cross a segment boundary: the end of
    // the record around (0,5) is (1,250), not (0,1000).
    auto document = DocumentWith({SegmentOf(1000, 1, 0, kRecordStart), SegmentOf(250, 1, 0, 0),
                                  SegmentOf(300, 1, 0, kRecordStart, 3000)});
    struct Case {
        const char* name;
        Kel::COMPtr<IKymarFind> criterion;
        uint32_t start;
        Result expected;
    };
    // End positions lie one past the last tick, as in (2,300) for a segment of 300 ticks. Moving
    // 0.1 s, here 100 ticks, from (0,950) uses up 50 ticks to the segment's end and the other 50
    // in the next, giving (1,50). A forward move of zero still advances one tick, from 10 to 11,
    // while a backward move of zero stays put. A backward move beyond the start is a miss and is
    // not cut off at tick 0.
    const Case cases[] = {
        {"start of file", Make<FindStartOfFile>(), PackPosition(2, 5), Found(0, 0)},
        {"end of file", Make<FindEndOfFile>(), 0, Found(2, 300)},
        {"start of record", Make<FindStartOfRecord>(), PackPosition(1, 10), Found(0, 0)},
        {"end of record", Make<FindEndOfRecord>(), PackPosition(0, 5), Found(1, 250)},
        {"start of next record", Make<FindStartOfNextRecord>(), PackPosition(1, 10), Found(2, 0)},
        {"start of next record in the last", Make<FindStartOfNextRecord>(), PackPosition(2, 5), kMissed},
        {"end of previous record", Make<FindEndOfPreviousRecord>(), PackPosition(2, 5), Found(1, 250)},
        {"end of previous record in the first", Make<FindEndOfPreviousRecord>(), PackPosition(0, 5), kMissed},
        {"move forward by nothing", Make<FindMoveForward>({0.0}), PackPosition(0, 10), Found(0, 11)},
        {"move forward across segments", Make<FindMoveForward>({0.1}), PackPosition(0, 950), Found(1, 50)},
        {"move backward by nothing", Make<FindMoveBackward>({0.0}), PackPosition(0, 10), Found(0, 10)},
        {"move backward past the start", Make<FindMoveBackward>({1.0}), PackPosition(0, 500), kMissed},
        {"no position", Make<FindEndOfRecord>(), kNoPosition, kMissed},
    };
    // The case name is attached to the failure text because the table entries share this one line.
    // Channel 0 and direction 1 are passed throughout; the backward criteria take their direction
    // from their own kind.
    for (const Case& c : cases)
        EXPECT_EQ(Look(c.criterion.get(), *document, 0, 1, c.start), c.expected) << c.name;

    // Here the last segment is not a record start, so the end of file has to come from the last
    // segment and not from the last one that opens a record.
    auto two = DocumentWith({SegmentOf(1000, 1, 0, kRecordStart), SegmentOf(250, 1, 0, 0)});
    EXPECT_EQ(Look(Make<FindEndOfFile>().get(), *two, 0, 1, 0), Found(1, 250));
}

TEST_F(FindCriteriaTest, ValueCriteriaFindCrossingsAndPeaksInSearchDirection)
{
    // A ramp 0..999, then a record of 0..249.
    auto ramp = DocumentWith({SegmentOf(1000, 1, 0, kRecordStart), SegmentOf(250, 1, 0, kRecordStart, 3000)});
    // Levels are in the channel's units; the samples are raw.
    double scaling[2] = {1, 0};
    // The pair read here converts raw samples to channel units as (raw + scaling[1]) * scaling[0].
    // The expectations below are written in raw values and converted on the way in, so they do not
    // depend on the scaling of the fixture.
    ramp->GetMemData()->GetUnitsScaling(0xC0002000, 0, 0, scaling);
    auto units = [&](double raw) { return static_cast<float>((raw + scaling[1]) * scaling[0]); };
    // Samples equal their tick in the ramp, so the first one above 500.5 is 501 at tick 501. The
    // half keeps the level clear of any sample.
    EXPECT_EQ(Look(Make<FindDataAbove>({units(500.5)}).get(), *ramp, 0, 1, 0), Found(0, 501));
    EXPECT_EQ(Look(Make<FindDataAbove>({units(200.5)}).get(), *ramp, 0, 1, PackPosition(0, 600)), Found(1, 201))
        << "started above the level: the next rise";
    // Going backward from tick 300, the values start above the level and fall; 99 is the first one
    // under 99.5.
    EXPECT_EQ(Look(Make<FindDataBelow>({units(99.5)}).get(), *ramp, 0, 0, PackPosition(0, 300)), Found(0, 99));
    EXPECT_EQ(Look(Make<FindDataAbove>({units(5000)}).get(), *ramp, 0, 1, 0), kMissed);

    // A sine of amplitude 1000 with its crests at 25, 125, 225 and 325.
    std::vector<int16_t> sine(400);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<int16_t>(std::lround(1000 * std::sin(2 * std::numbers::pi * double(i) / 100)));
    auto wave = DocumentWith({SamplesSegment(sine, kRecordStart)});
    // The search starts at value 0 and has to see a swing of 0.01 * 64000 = 640 both up to and
    // down from the crest. The crest of 1000 at tick 25 is confirmed once a later value drops
    // under 360, yet the position reported is the crest and not the tick that confirmed it.
    EXPECT_EQ(Look(Make<FindLocalMax>({0.01}).get(), *wave, 0, 1, 0), Found(0, 25));
    // Tick 50 is on the way down from the first crest, so the low keeps sinking to -1000 at tick
    // 75 before the rise to the crest at 125 counts.
    EXPECT_EQ(Look(Make<FindLocalMax>({0.01}).get(), *wave, 0, 1, PackPosition(0, 50)), Found(0, 125));
    EXPECT_EQ(Look(Make<FindLocalMax>({0.01}).get(), *wave, 0, 0, PackPosition(0, 399)), Found(0, 325));
    // A fraction of 0.05 asks for a swing of 3200, more than the 2000 between this sine's trough
    // and crest, so no crest qualifies.
    EXPECT_EQ(Look(Make<FindLocalMax>({0.05}).get(), *wave, 0, 1, 0), kMissed);
    EXPECT_EQ(Look(Make<FindLocalMin>({0.01}).get(), *wave, 0, 1, 0), Found(0, 75));

    // Of equal highest values the first met in search direction is the peak.
    std::vector<int16_t> flat = {0, 500, 1000, 1000, 500, 0, 0, 0};
    auto plateau = DocumentWith({SamplesSegment(flat, kRecordStart)});
    EXPECT_EQ(Look(Make<FindLocalMax>({0.01}).get(), *plateau, 0, 1, 0), Found(0, 2));
    EXPECT_EQ(Look(Make<FindLocalMax>({0.01}).get(), *plateau, 0, 0, PackPosition(0, 7)), Found(0, 3));

    // Missing samples arm data above: the first value above after the gap is found.
    AllChanRef gap = NewSegment(1);
    // This segment gets a length and a tick duration but no block in its slot, which is what makes
    // its 50 ticks missing samples. The 40 values of 2000 before it are already above the level
    // and cannot arm the search by themselves.
    gap->m_info.length = 50;
    gap->m_info.secsPerTick = 0.001;
    auto gapped = DocumentWith({SamplesSegment(std::vector<int16_t>(40, 2000), kRecordStart), gap,
                                SamplesSegment(std::vector<int16_t>(40, 2000), 0)});
    double gapScaling[2] = {1, 0};
    gapped->GetMemData()->GetUnitsScaling(0xC0002000, 0, 0, gapScaling);
    const auto gapLevel = static_cast<float>((1000.5 + gapScaling[1]) * gapScaling[0]);
    EXPECT_EQ(Look(Make<FindDataAbove>({gapLevel}).get(), *gapped, 0, 1, 0), Found(2, 0));

    // A rise whose fall comes only in the next record is no peak of the first.
    std::vector<int16_t> rise(100), fall(100);
    for (int i = 0; i < 100; ++i) {
        rise[size_t(i)] = static_cast<int16_t>(i * 20);
        fall[size_t(i)] = static_cast<int16_t>(i < 50 ? 2000 - i * 40 : i * 40 - 2000);
    }
    // The first record climbs from 0 to 1980 and ends without a fall. The second falls from 2000
    // to 0 at tick 50, then climbs to 1960 at its last sample, again with no fall after it. A
    // search that carried its state over the record boundary would report a peak near the join.
    auto split = DocumentWith({SamplesSegment(rise, kRecordStart), SamplesSegment(fall, kRecordStart)});
    EXPECT_EQ(Look(Make<FindLocalMax>({0.01}).get(), *split, 0, 1, 0), kMissed)
        << "the second record starts afresh and holds no peak";
}

// Random data over segments of odd lengths and two records, searched from many starts in both
// directions: each value criterion finds what the rules find over the values in search order.
TEST_F(FindCriteriaTest, ValueCriteriaAgreeWithTheRulesOverRandomDataFromAnyStart)
{
    // The first three segments make up record 0 and the last is record 1. The short lengths 37 and
    // 5 put segment boundaries close together, so a search can pass through several of them within
    // one record.
    const std::vector<std::pair<int32_t, uint32_t>> shapes = {{1000, kRecordStart}, {37, 0}, {5, 0}, {500, kRecordStart}};
    uint32_t state = 4242;
    // A linear congruential generator with a fixed seed, so a failing round repeats exactly. The
    // low bits of such a generator have short periods, hence the shift by 8 before the remainders
    // are taken.
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<std::vector<int16_t>> samples;
    std::vector<AllChanRef> segments;
    int32_t value = 0;
    for (const auto& [length, flags] : shapes) {
        auto& made = samples.emplace_back();
        for (int32_t i = 0; i < length; ++i) {
            // A random walk in steps of -400 to 400, held within ±20000 so that it fits int16_t.
            // The value carries on from one segment to the next, so the joins show no artificial
            // jump.
            value = std::clamp(value + static_cast<int32_t>(next() % 801) - 400, -20000, 20000);
            made.push_back(static_cast<int16_t>(value));
        }
        segments.push_back(SamplesSegment(made, flags));
    }
    auto document = DocumentWith(segments);
    auto* data = static_cast<IKymarData2*>(document->GetMemData());
    double scaling[2] = {1, 0};
    data->GetUnitsScaling(0xC0002000, 0, 0, scaling);

    // The values from (segment, tick) on in search order, with their records.
    struct Visit {
        // Packed the same way as the criteria report it, so that a model result can be compared
        // directly with one from Look.
        uint32_t position;
        double value;
        int32_t record;
    };
    // Lists the samples a search would meet, beginning with the start tick itself. The start tick
    // may equal the segment's length: forward, that leaves nothing to visit in the segment and the
    // walk goes on at tick 0 of the next; backward, it is pulled in to the last sample, so tick 5
    // of the 5-tick segment starts at 4.
    auto order = [&](uint32_t segment, uint32_t tick, bool forward) {
        std::vector<Visit> visits;
        int32_t record = -1;
        std::vector<int32_t> records;
        for (size_t s = 0; s < shapes.size(); ++s)
            records.push_back(record += shapes[s].second == kRecordStart ? 1 : 0);
        for (int64_t s = segment; s >= 0 && s < int64_t(shapes.size()); s += forward ? 1 : -1) {
            const auto& v = samples[size_t(s)];
            const int64_t length = int64_t(v.size());
            int64_t from = s == segment ? std::min<int64_t>(tick, forward ? length : length - 1) : (forward ? 0 : length - 1);
            for (int64_t t = from; forward ? t < length : t >= 0; t += forward ? 1 : -1)
                visits.push_back({PackPosition(uint32_t(s), uint32_t(t)), double(v[size_t(t)]), records[size_t(s)]});
        }
        return visits;
    };
    // The model for above and below: a value on the near side arms the search, and the next one
    // beyond the level is the find. The find is tested before arming, so one sample cannot do
    // both. A value equal to the level is not beyond it and therefore arms. The armed state is
    // kept across record boundaries, unlike in the extremum model.
    auto crossing = [](const std::vector<Visit>& visits, bool above, double raw) {
        bool armed = false;
        for (const Visit& v : visits) {
            const bool beyond = above ? v.value > raw : v.value < raw;
            if (armed && beyond)
                return Result{kFound, v.position};
            armed = armed || !beyond;
        }
        return kMissed;
    };
    // The model for peaks and troughs. It follows the lowest value until one exceeds it by more
    // than the span, then follows the highest, and reports that highest position once a value
    // drops more than the span under it. Minima use the same steps on negated values.
    auto extremum = [](const std::vector<Visit>& visits, bool maximum, double span) {
        bool reset = true, following = false;
        double low = 0, high = 0;
        int32_t record = -2;
        uint32_t peak = kNoPosition;
        for (const Visit& visit : visits) {
            const double v = maximum ? visit.value : -visit.value;
            // A new record discards the low, the high and a peak not yet confirmed. The first
            // sample of the record then only sets the starting level and cannot itself be the
            // peak.
            if (visit.record != record)
                reset = true, record = visit.record;
            if (reset) {
                low = high = v, following = false, reset = false;
                continue;
            }
            if (!following) {
                low = std::min(low, v);
                if (!(v > low + span))
                    continue;
                // Setting high back to low lets the very sample that passed the span become the
                // first peak candidate just below. With a low of 0, a span of 640 and a sample of
                // 700, high goes to 0 and then at once to 700. Without this a peak of one sample
                // would be missed.
                following = true, high = low;
            }
            // The strict comparison keeps the earliest of equal highest values in search order, so
            // a plateau yields a different tick forward and backward.
            if (v > high)
                high = v, peak = visit.position;
            else if (v < high - span)
                return Result{kFound, peak};
        }
        return kMissed;
    };
    for (int round = 0; round < 60; ++round) {
        const auto segment = uint32_t(next() % shapes.size());
        // The + 1 makes a start one past the last sample possible, an edge that forward and
        // backward searches treat differently.
        const auto tick = uint32_t(next() % (samples[segment].size() + 1));
        // Even rounds search forward and odd ones backward. The level's half-step changes every
        // two rounds, so both directions meet levels on a sample and levels between samples.
        const bool forward = round % 2 == 0;
        const uint32_t start = PackPosition(segment, tick);
        const auto visits = order(segment, tick, forward);
        // A level between samples and one on a sample (equal is neither above nor below).
        const double raw = double(static_cast<int32_t>(next() % 20001) - 10000) + (round % 4 < 2 ? 0.5 : 0.0);
        const auto level = static_cast<float>((raw + scaling[1]) * scaling[0]);
        // The level is a float and may be rounded. The model compares against the raw value worked
        // back from that float, not against the one first drawn; otherwise a sample right at the
        // level could fall on different sides in the model and the criterion.
        const double rawOfLevel = double(level) / scaling[0] - scaling[1];
        const double fraction = 0.002 + 0.001 * double(next() % 20);
        const int direction = forward ? 1 : 0;
        EXPECT_EQ(Look(Make<FindDataAbove>({level}).get(), *document, 0, direction, start), crossing(visits, true, rawOfLevel))
            << "above, round " << round;
        EXPECT_EQ(Look(Make<FindDataBelow>({level}).get(), *document, 0, direction, start), crossing(visits, false, rawOfLevel))
            << "below, round " << round;
        EXPECT_EQ(Look(Make<FindLocalMax>({fraction}).get(), *document, 0, direction, start),
                  extremum(visits, true, fraction * 64000))
            << "maximum, round " << round;
        EXPECT_EQ(Look(Make<FindLocalMin>({fraction}).get(), *document, 0, direction, start),
                  extremum(visits, false, fraction * 32000))
            << "minimum, round " << round;
    }
}

TEST_F(FindCriteriaTest, CommentsAndMarkersAreFoundFromTheSearchStart)
{
    // With two records of four channels, the document receives a comment on channel 2 at (0,50),
    // one on all channels at (0,80) and a marker with empty text on channel 1 at (1,20).
    auto document = DocumentWith({SegmentOf(300, 4, 0, kRecordStart), SegmentOf(100, 4, 0, kRecordStart, 3000)});
    KymarMemData& data = *document->GetMemData();
    data.AddComment(Kel::String(u"Added DRUG X here"), 2, PackPosition(0, 50), 0, kPersistentNumbered);
    data.AddComment(Kel::String(u"all of them"), -1, PackPosition(0, 80), 0, kPersistentNumbered);
    data.AddComment(Kel::String(u""), 1, PackPosition(1, 20), 0, kMarkerFlags);

    // The text matches as a part of the comment and without regard to case. The search runs on
    // channel 0 yet finds the comment of channel 2, since the criterion is not limited to its
    // channel.
    EXPECT_EQ(Look(Make<FindComment>({Kel::String(u"drug x"), false}).get(), *document, 0, 1, 0), Found(0, 50));
    EXPECT_EQ(Look(Make<FindComment>({Kel::String(u"drug"), true}).get(), *document, 3, 1, 0), kMissed)
        << "on channel 2 only";
    EXPECT_EQ(Look(Make<FindComment>({Kel::String(), true}).get(), *document, 3, 1, 0), Found(0, 80))
        << "a comment on all channels passes channel 3";
    EXPECT_EQ(Look(Make<FindComment>({Kel::String(), false}).get(), *document, 0, 0, PackPosition(0, 80)), Found(0, 50))
        << "backward from one tick before the start";
    // The marker on channel 1 is found from channel 0 when the channel limit is off, and missed on
    // the next line when it is on. Backward from the marker's own position it is missed too, as
    // the start tick is excluded.
    EXPECT_EQ(Look(Make<FindEventMarker>({false}).get(), *document, 0, 1, 0), Found(1, 20));
    EXPECT_EQ(Look(Make<FindEventMarker>({true}).get(), *document, 0, 1, 0), kMissed);
    EXPECT_EQ(Look(Make<FindEventMarker>({false}).get(), *document, 0, 0, PackPosition(1, 20)), kMissed);
}

// Sends a criterion through its stored form, or reads the given raw bytes instead; written may be
// null in that case, as it is not touched. The result is empty if the class object does not return
// S_OK, so callers have to check it before casting.
Kel::COMPtr<IKymarFind> ReadBack(IKymarFind* written, uint16_t number, const std::vector<uint8_t>* raw = nullptr)
{
    std::vector<uint8_t> bytes;
    if (raw) {
        bytes = *raw;
    } else {
        Kel::MemoryOutBuf buffer(64);
        {
            // The output stream lives in its own scope so that it is finished before the buffer's
            // data and size are read.
            Kel::BinOutStreamImpl out(&buffer, false, false);
            written->Write(&out);
        }
        const auto* data = reinterpret_cast<const uint8_t*>(buffer.Data());
        bytes.assign(data, data + buffer.Size());
    }
    Kel::ByteInBuf in(bytes.data(), bytes.size());
    Kel::BinInStreamImpl stream(&in, false);
    Kel::COMPtr<IPersistObject> made;
    if (FindClassOf(number)->CreateFromStream(FindClassId(number), &stream, made.ClearForOutput()) != S_OK)
        return {};
    Kel::COMPtr<IKymarFind> criterion;
    // QueryInterface adds a reference of its own, so the criterion outlives made, which lets go of
    // its reference on return.
    made->QueryInterface(IKymarFind::iid, criterion.ClearForOutputVoid());
    return criterion;
}

TEST_F(FindCriteriaTest, RecordsReadBackAndOldVersionsReadTheirWay)
{
    auto comment = Make<FindComment>({Kel::String(u"wash out"), false});
    auto back = ReadBack(comment.get(), 12);
    ASSERT_TRUE(back);
    // The cast relies on class number 12 being the comment criterion; the number passed to
    // ReadBack has to match the type cast to.
    EXPECT_EQ(static_cast<FindComment*>(back.get())->Parameters().text, Kel::String(u"wash out"));
    EXPECT_FALSE(static_cast<FindComment*>(back.get())->Parameters().thisChannelOnly);

    // Version 1 of the comment record: limited to the channel whatever its byte.
    Kel::MemoryOutBuf buffer(64);
    {
        // Written by hand as version, text and flag byte, since the criterion's own Write is not
        // what produces the old layout here.
        Kel::BinOutStreamImpl out(&buffer, false, false);
        out.WriteWord16(1);
        KelMsg::WriteValue(&out, Kel::String(u"x"));
        out.WriteByte(1);
    }
    const auto* data = reinterpret_cast<const uint8_t*>(buffer.Data());
    const std::vector<uint8_t> first(data, data + buffer.Size());
    auto old = ReadBack(nullptr, 12, &first);
    ASSERT_TRUE(old);
    EXPECT_TRUE(static_cast<FindComment*>(old.get())->Parameters().thisChannelOnly);

    // The first local extremum records kept twice the fraction; version 3 is not known.
    for (auto [version, expected] : {std::pair{USHORT(1), 0.1}, {USHORT(2), 0.2}}) {
        // The same stored 0.2 has to read as 0.1 under version 1 and as 0.2 under version 2, so
        // the halving depends on the version word alone.
        Kel::MemoryOutBuf extremum(64);
        {
            Kel::BinOutStreamImpl out(&extremum, false, false);
            out.WriteWord16(version);
            out.WriteDouble(0.2);
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(extremum.Data());
        const std::vector<uint8_t> record(bytes, bytes + extremum.Size());
        auto read = ReadBack(nullptr, 0, &record);
        ASSERT_TRUE(read) << version;
        EXPECT_DOUBLE_EQ(static_cast<FindLocalMax*>(read.get())->Fraction(), expected) << version;
    }
    // A version word of 3, low byte first, and eight zero bytes for the double. The record has the
    // full length of the known layouts, so the refusal comes from the version and not from running
    // out of data.
    const std::vector<uint8_t> newer = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Kel::ByteInBuf in(newer.data(), newer.size());
    Kel::BinInStreamImpl stream(&in, false);
    Kel::COMPtr<IPersistObject> refused;
    EXPECT_EQ(FindClassOf(0)->CreateFromStream(FindClassId(0), &stream, refused.ClearForOutput()), HRESULT(0x80048205));
}

TEST_F(FindCriteriaTest, TheClassObjectsAnswerThroughTheFactoryAndResetTheirDefaults)
{
    IObjectFactory* factory = GetObjectFactory();
    ASSERT_TRUE(factory);
    RegisterFindClasses(factory);
    // Indexed by class number, so the order of this table has to follow the numbering that
    // FindClassId uses.
    const uint32_t flags[] = {0x01, 0x01, 0x01, 0x01, 0x24, 0x22, 0x64, 0x62, 0x62, 0x24, 0x22, 0x24, 0x01, 0x01};
    for (uint16_t n = 0; n < 14; ++n) {
        Kel::COMPtr<IFindClass> found;
        ASSERT_EQ(factory->GetClassObject(FindClassId(n), IFindClass::iid, found.ClearForOutputVoid()), S_OK) << n;
        const GUID* category = nullptr;
        found->GetCategory(&category);
        // Compares the GUIDs by value; the class object hands out a pointer to its category.
        EXPECT_EQ(*category, kFindCriterionCategory);
        uint32_t got = 0;
        found->GetFlags(&got);
        EXPECT_EQ(got, flags[n]) << n;
        Kel::String name;
        found->GetName(&name);
        EXPECT_FALSE(name.IsEmpty()) << n;
        Kel::COMPtr<IKymarFind> made;
        ASSERT_EQ(found->CreateInstance(nullptr, IKymarFind::iid, made.ClearForOutputVoid()), S_OK);
        TQuonId id = 0;
        made->GetObjId(&id);
        EXPECT_EQ(id, FindClassId(n));
    }
    Kel::String forward, backward;
    FindClassOf(12)->GetDescription(1, &forward);
    FindClassOf(12)->GetDescription(0, &backward);
    EXPECT_NE(forward, backward);

    // Values that differ from the defaults, so that the checks after the reset can tell a real
    // reset from fields that were never changed.
    TheFindClass<FindLocalMax>().lastUsed.fraction = 0.3;
    TheFindClass<FindDataAbove>().lastUsed.level = 7;
    TheFindClass<FindMoveForward>().lastUsed.seconds = 9;
    TheFindClass<FindComment>().lastUsed = {Kel::String(u"t"), true};
    Kel::COMPtr<IKymarFind> carried;
    FindClassOf(0)->CreateInstance(nullptr, IKymarFind::iid, carried.ClearForOutputVoid());
    EXPECT_DOUBLE_EQ(static_cast<FindLocalMax*>(carried.get())->Fraction(), 0.3) << "made with the last-used value";
    for (uint16_t n = 0; n < 14; ++n)
        FindClassOf(n)->ResetDefaults();
    EXPECT_DOUBLE_EQ(TheFindClass<FindLocalMax>().lastUsed.fraction, 0.05);
    EXPECT_EQ(TheFindClass<FindDataAbove>().lastUsed.level, 0.0f);
    EXPECT_DOUBLE_EQ(TheFindClass<FindMoveForward>().lastUsed.seconds, 1.0);
    EXPECT_TRUE(TheFindClass<FindComment>().lastUsed.text.IsEmpty());
    EXPECT_FALSE(TheFindClass<FindComment>().lastUsed.thisChannelOnly);
    // Takes the registrations made at the top out again, as the factory is obtained from the
    // framework and not owned by this test.
    for (uint16_t n = 0; n < 14; ++n)
        factory->UnregisterClassObject(static_cast<IQuonClassObject*>(FindClassOf(n)));
}

} // namespace

namespace {

// The find dialog's controls that the criteria's sub-dialogs put there.
struct SubDialog {
    // The controls are constructed with the window as their parent before Create is called on it,
    // so they exist as its children when the tests look them up by id. The ids are the ones the
    // criteria use: 1001 the extremum percentage, 1003 the channel box, 1004 the comment text,
    // 1006 the seconds, 1007 the level's label and 1008 the level.
    SubDialog()
    {
        window = std::make_unique<TWindow>(nullptr, u"find");
        window->Attr.Style = WS_POPUP;
        controls.emplace_back(new TEdit(window.get(), 1001, u"", 0, 0, 80, 20));
        controls.emplace_back(new TCheckBox(window.get(), 1003, u"this channel", 0, 20, 80, 20));
        controls.emplace_back(new TEdit(window.get(), 1004, u"", 0, 40, 80, 20));
        controls.emplace_back(new TEdit(window.get(), 1006, u"", 0, 60, 80, 20));
        controls.emplace_back(new TStatic(window.get(), 1007, u"", 0, 80, 80, 20));
        controls.emplace_back(new TEdit(window.get(), 1008, u"", 0, 100, 80, 20));
        window->Create();
    }
    HWND Handle() const { return window->GetHandle(); }
    std::u16string Text(int id) const { return GetWindowText(GetDlgItem(Handle(), id)); }
    void SetText(int id, const char16_t* text) const { SetWindowText(GetDlgItem(Handle(), id), text); }
    bool Checked() const { return SendMessage(GetDlgItem(Handle(), 1003), BM_GETCHECK, 0, 0) == BST_CHECKED; }

    std::unique_ptr<TWindow> window;
    // The controls go before their parent.
    std::vector<std::unique_ptr<TWindow>> controls;
};

TEST_F(FindCriteriaTest, SubDialogsShowTheParametersAndReadThemBackAsTheLastUsed)
{
    SubDialog dialog;
    const HWND handle = dialog.Handle();
    ASSERT_TRUE(handle);

    auto maximum = Make<FindLocalMax>({0.05});
    maximum->InitDialog(handle);
    // The box shows a percentage while the criterion keeps a fraction, so 0.05 appears as 5.
    EXPECT_EQ(dialog.Text(1001), u"5");
    // Leaving the box clamps it to 0..90; other messages are not the criterion's.
    for (auto [typed, shown] : {std::pair{u"120", u"90"}, {u"-5", u"0"}, {u"12.5", u"12.5"}}) {
        dialog.SetText(1001, typed);
        // The high word 0x200 is the edit control's EN_KILLFOCUS notification. A return of 0 means
        // the criterion handled the message; the 0x100 sent after the loop, EN_SETFOCUS, is not
        // handled and returns 1.
        EXPECT_EQ(maximum->OnDialogCommand(handle, WM_COMMAND, MAKEWPARAM(1001, 0x200), 0), 0);
        EXPECT_EQ(dialog.Text(1001), shown);
    }
    EXPECT_EQ(maximum->OnDialogCommand(handle, WM_COMMAND, MAKEWPARAM(1001, 0x100), 0), 1);
    // The box still holds 12.5 from the last pass of the loop, which reads back as 0.125. Reading
    // stores the value both in the criterion and in the class object's last-used parameters.
    maximum->ReadDialog(handle);
    EXPECT_DOUBLE_EQ(static_cast<FindLocalMax*>(maximum.get())->Fraction(), 0.125);
    EXPECT_DOUBLE_EQ(TheFindClass<FindLocalMax>().lastUsed.fraction, 0.125);

    auto below = Make<FindDataBelow>({1.5f});
    below->InitDialog(handle);
    // The label was created empty, so this text comes from InitDialog.
    EXPECT_EQ(dialog.Text(1007), u"below:");
    EXPECT_EQ(dialog.Text(1008), u"1.5");
    dialog.SetText(1008, u"-2.25");
    below->ReadDialog(handle);
    // 1.5 and -2.25 are exact in binary floating point, which allows the comparison without a
    // tolerance.
    EXPECT_EQ(static_cast<FindDataBelow*>(below.get())->Level(), -2.25f);
    EXPECT_EQ(TheFindClass<FindDataBelow>().lastUsed.level, -2.25f);

    auto comment = Make<FindComment>({Kel::String(u"drug"), true});
    comment->InitDialog(handle);
    EXPECT_EQ(dialog.Text(1004), u"drug");
    EXPECT_TRUE(dialog.Checked());
    dialog.SetText(1004, u"wash out");
    SendMessage(GetDlgItem(handle, 1003), BM_SETCHECK, BST_UNCHECKED, 0);
    comment->ReadDialog(handle);
    EXPECT_EQ(TheFindClass<FindComment>().lastUsed.text, Kel::String(u"wash out"));
    EXPECT_FALSE(TheFindClass<FindComment>().lastUsed.thisChannelOnly);

    auto move = Make<FindMoveBackward>({2.0});
    move->InitDialog(handle);
    EXPECT_EQ(dialog.Text(1006), u"2");
    // ReadDialog has changed last-used values that the class objects keep beyond this test;
    // without the reset, later tests in the same process would start from them.
    for (uint16_t n = 0; n < 14; ++n)
        FindClassOf(n)->ResetDefaults();
}

} // namespace
