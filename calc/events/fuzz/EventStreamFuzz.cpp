// Arbitrary parameter texts and arbitrary event streams (unsorted ticks, ticks near the ends of
// the tick range, NaN and infinite values, records of other sizes, live sources) through the
// event measurers, the counter, the remover of events without value and the interpolator over
// any of them, read, sought and skipped in random orders: nothing crashes, hangs or overflows.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "calc/events/EventClasses.h"
#include "calc/framework/CalcEnumClassTable.h"
#include "calc/testing/ArrayEventSource.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace {

// Deals out the fuzz input from front to back without owning it. Past the end Byte gives 0, so
// callers need no check of their own, but loops must test Empty to stop early.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Most significant byte first: 00 00 01 2C gives 300. When the input runs out the missing low
    // bytes are 0, so a lone 01 gives 0x01000000. The shifts are done unsigned to keep the sign
    // bit out of them.
    int32_t Int()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | Byte();
        return static_cast<int32_t>(value);
    }
    // Stops at the end of the input instead of padding with zeros, so the text may be shorter than
    // n.
    std::string Text(size_t n)
    {
        std::string text;
        while (n-- > 0 && !Empty())
            text.push_back(static_cast<char>(Byte()));
        return text;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The remainder maps every byte to a class, so no input is wasted on a pick out of range.
ICalcEnumClass2* ClassOf(uint8_t pick)
{
    const auto& classes = EventEnums::EventClassObjects();
    return classes[pick % classes.size()];
}

// Three of the six kinds are extremes. Kind 2 reaches 255 * 1e300, finite as a double but beyond
// the float range; the default gives halves from -64 to 63.5, where repeated values are likely.
double ValueOf(uint8_t kind, uint8_t raw)
{
    switch (kind % 6) {
    case 0:
        return std::numeric_limits<double>::quiet_NaN();
    case 1:
        return (raw & 1) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    case 2:
        return raw * 1e300;
    default:
        return static_cast<double>(static_cast<int8_t>(raw)) * 0.5;
    }
}

// The low two bits choose the case and the upper six give an offset. Kind 50 is case 2 with 50 >>
// 2 = 12, so previous + 4; the offsets run from -8 to 55, which lets ticks repeat or go back.
// previous must lie far enough from both ends of the range for that sum to fit.
int32_t TickOf(Bytes& in, int32_t previous)
{
    const uint8_t kind = in.Byte();
    switch (kind % 4) {
    case 0:
        return in.Int();
    case 1:
        return INT_MAX - (kind >> 2);
    default:
        return previous + (kind >> 2) - 8;
    }
}

Kel::COMPtr<ICalcEnum> Made(ICalcEnumClass2* type, IKymarData2* recording, const std::string& params)
{
    Kel::COMPtr<ICalcEnum> made;
    if (FAILED(type->CreateEnum(recording, made.ClearForOutput())) || !made)
        return {};
    int32_t flags = 0;
    // The answer is ignored, so an enumerator that refuses the text still joins the chain. The
    // text passes through c_str and ends at its first zero byte.
    made->SetParams(Kel::String(params.c_str()).Interface(), &flags);
    return made;
}

} // namespace

// The first byte steers the run: bit 7 makes the source live, the upper four bits pick the record
// size, bit 2 the tick length and the low two bits the depth. The parameter text, the events, the
// stages and the operations then take their bytes in that order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    calc_test::CalcTestFramework::Get();
    // Static, so one recording serves all runs in the process.
    static auto recording = calc_test::MakeRecording();
    Bytes in(data, size);
    const uint8_t control = in.Byte();
    const std::string params = in.Text(in.Byte() % 24);

    std::vector<EventRecord> events;
    const size_t count = in.Byte() % 40;
    int32_t tick = 0;
    for (size_t i = 0; i < count && !in.Empty(); ++i) {
        // A tick within 300 of either end is replaced by 0 as the base, because TickOf may add up
        // to 55 or take off 8 and would overflow.
        tick = TickOf(in, tick < INT_MAX - 300 && tick > INT_MIN + 300 ? tick : 0);
        // Runs from 0 to 255 / 64, almost 4, so it is not held below one.
        const float subTick = static_cast<float>(in.Byte()) / 64.0f;
        const uint8_t kind = in.Byte();
        events.push_back({tick, subTick, ValueOf(kind, in.Byte())});
    }
    const bool live = control & 0x80;
    auto source = calc_test::MakeArrayEventSource(events, !live, live ? in.Int() : 0);
    // EventReader takes 16 and 24 as they are and falls back to 16 for 8, 0 and 1030, which lie
    // outside its bounds.
    const int32_t sizes[] = {16, 16, 24, 8, 0, 1030};
    source.data->eventSize = sizes[(control >> 4) % 6];

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> samples = {1, nan, -2, 0, inf, 3.5f, -inf, 4, 4, nan, 2, 1, 0, -1, 1e30f, -1e30f};
    for (int i = 0; i < 4; ++i)
        samples.insert(samples.end(), samples.begin(), samples.end());
    auto values = calc_test::MakeArraySource(samples);

    // A chain of up to three stages over the events; the last may be the interpolator.
    std::vector<Kel::COMPtr<ICalcEnum>> stages;
    // A bare pointer: the source, and later the stages vector, hold the reference that keeps it
    // valid.
    IUnknown* input = source.source.get();
    const int depth = 1 + (control & 3) % 3;
    for (int d = 0; d < depth; ++d) {
        auto stage = Made(ClassOf(in.Byte()), recording.get(), params);
        if (!stage)
            return 0;
        std::vector<IUnknown*> sources;
        // The sample source, when present, goes first; the event input is the last source in
        // either case.
        if (in.Byte() & 1)
            sources.push_back(values.source.get());
        sources.push_back(input);
        const Kel::String units(u"mV");
        std::vector<IAutoKelString*> unitTexts(sources.size(), units.Interface());
        // A tick length of 0 is tried too, to reach divisions by it.
        const double secsPerTick = (control & 4) ? 0.001 : 0.0;
        if (FAILED(stage->Start(0, static_cast<int32_t>(sources.size()), sources.data(), unitTexts.data(), secsPerTick,
                                0)))
            return 0;
        input = stage.get();
        stages.push_back(stage);
        // A stage that gives samples ends the chain, as the next one would be handed no events.
        if (Kel::Query<IEnumFloatEx>(input))
            break;
    }

    std::vector<EventRecord> out(12);
    std::vector<float> samplesOut(2048);
    auto lastEvents = Kel::Query<IEnumEventEx>(input);
    auto lastValues = Kel::Query<IEnumFloatEx>(input);
    for (int op = 0; op < 48 && !in.Empty(); ++op) {
        const uint8_t what = in.Byte();
        int32_t got = 0;
        int32_t position = 0;
        VARIANT_BOOL complete = VARIANT_FALSE;
        // Lets the known range move either way between reads. Without a live source, 7 goes on to
        // the clone case, since 7 % 4 is 3.
        if (what % 8 == 7 && live) {
            source.data->knownUntil = in.Int();
            source.data->complete = in.Byte() & 1;
            continue;
        }
        if (lastEvents) {
            switch (what % 4) {
            case 0:
            case 1:
                // Gives sizes of -4, 12, 28 and so on up to 188 bytes, none a multiple of 16; the
                // largest still fits the 12 records, 192 bytes, of out.
                lastEvents->NextEvents(static_cast<int32_t>(in.Byte() % 13) * 16 - 4, TickOf(in, position), out.data(),
                                       &got, &position);
                break;
            case 2:
                // Mode 2 lies beyond the two that EventInput describes, and the three ticks are
                // drawn independently, so the window may be reversed.
                lastEvents->SeekEvents(in.Byte() % 3, TickOf(in, 0), TickOf(in, 0), TickOf(in, 0));
                break;
            default: {
                Kel::COMPtr<IEnumEventEx> copy;
                // Later operations run on the clone, while the stage it came from stays alive in
                // stages.
                if (SUCCEEDED(lastEvents->Clone(copy.ClearForOutput())) && copy)
                    lastEvents = copy;
                lastEvents->IsComplete(&complete);
                lastEvents->GetEventPosition(&position);
                break;
            }
            }
        } else if (lastValues) {
            switch (what % 4) {
            case 0:
            case 1:
                // At most 255 * 8 = 2040 samples, within the 2048 of the buffer.
                lastValues->Next(in.Byte() * 8, samplesOut.data(), &got);
                break;
            case 2:
                // The remainder keeps its sign, so skips go up to 99999 either way.
                lastValues->Skip(in.Int() % 100000, &got);
                break;
            default: {
                Kel::COMPtr<IEnumFloatEx> copy;
                if (SUCCEEDED(lastValues->Clone(copy.ClearForOutput())) && copy)
                    lastValues = copy;
                lastValues->MayGrow(&complete);
                break;
            }
            }
        }
    }
    for (auto& stage : stages)
        stage->Stop();
    return 0;
}
