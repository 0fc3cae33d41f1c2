// The peak finder under arbitrary parameter texts, sources and sequences of reads, seeks and
// skips: never a crash, a hang, a signed overflow or unbounded growth.
//
// Input: a length byte and that many bytes of parameter text; a byte choosing the source's
// kind, seconds per tick and segment; two bytes of source length; then operations of a byte
// each with their arguments.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "calc/peaks/PeakCycEnum.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int32_t Word()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | Byte();
        return static_cast<int32_t>(value);
    }
    std::string Text(size_t n)
    {
        std::string text;
        for (size_t i = 0; i < n && m_at < m_size; ++i) {
            const char ch = static_cast<char>(m_data[m_at++]);
            text.push_back(ch == 0 ? ' ' : ch);
        }
        return text;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

std::vector<float> SourceValues(uint8_t kind, int32_t n, Input& in)
{
    std::vector<float> values(static_cast<size_t>(n));
    const uint8_t seed = in.Byte();
    for (int32_t i = 0; i < n; ++i) {
        float v = 0;
        switch (kind % 5) {
        case 0:
            v = static_cast<float>(std::sin(i * (0.01 + seed * 0.001)));
            break;
        case 1:
            v = static_cast<float>((i * 2654435761u + seed) % 1000) / 500.0f - 1.0f;
            break;
        case 2:
            v = 1.0f;
            break;
        case 3:
            v = (i % 7 == 0) ? std::nanf("") : static_cast<float>(std::sin(i * 0.05));
            break;
        default:
            v = (i % 11 == 0) ? INFINITY : static_cast<float>((i % 50) < 25);
            break;
        }
        values[static_cast<size_t>(i)] = v;
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    calc_test::CalcTestFramework::Get();
    Input in(data, size);
    const std::string text = in.Text(in.Byte());
    // A recording per input: its coordinator and caches go with it.
    Kel::COMPtr<calc_test::FakeRecording> recording = calc_test::MakeRecording(4);
    recording->AddRecord({1000}).AddRecord({1000}).AddRecord({1000});
    Kel::COMPtr<ICalcEnum> calc;
    if (FAILED(PeakCycEnum::PeakCycClass()->CreateEnum(recording.get(), calc.ClearForOutput())) || !calc)
        return 0;
    int32_t flags = 0;
    calc->SetParams(Kel::String(text.c_str()).Interface(), &flags);
    const uint8_t choice = in.Byte();
    const double secsPerTick[] = {0.001, 1e-6, 1.0, 0.0, 1e300, -0.01};
    const int32_t n = (in.Byte() << 8 | in.Byte()) % 40000;
    auto source = calc_test::MakeArraySource(SourceValues(choice, n, in), (choice & 0x80) == 0);
    IUnknown* sources[1] = {source.source.get()};
    IAutoKelString* units[1] = {nullptr};
    if (FAILED(calc->Start((choice >> 3) % 4, 1, sources, units, secsPerTick[(choice >> 5) % 6], 0)))
        return 0;
    auto events = Kel::Query<IEnumEventEx>(calc.get());
    if (!events)
        return 0;
    EventRecord buffer[8];
    for (int op = 0; op < 48 && !in.Empty(); ++op) {
        int32_t count = 0;
        int32_t position = 0;
        switch (in.Byte() % 5) {
        case 0:
            // The size given never exceeds the buffer; a negative one is refused.
            events->NextEvents(static_cast<int32_t>(in.Byte() % (sizeof buffer + 1)) - 8, in.Word(), buffer, &count,
                               &position);
            break;
        case 1: {
            const int32_t backward = in.Byte() & 1;
            const int32_t target = in.Word();
            const int32_t lower = in.Word();
            events->SeekEvents(backward, target, lower, in.Word());
            break;
        }
        case 2:
            events->SkipEvents(static_cast<int8_t>(in.Byte()) / 8, &count);
            break;
        case 3: {
            Kel::COMPtr<IEnumEventEx> copy;
            events->Clone(copy.ClearForOutput());
            if (copy)
                copy->NextEvents(static_cast<int32_t>(sizeof buffer), in.Word(), buffer, &count, &position);
            break;
        }
        default: {
            VARIANT_BOOL complete = 0;
            events->IsComplete(&complete);
            // The live source grows, then ends.
            if (!source.data->complete) {
                source.data->values.insert(source.data->values.end(), 500, 0.5f);
                source.data->complete = in.Byte() & 1;
            }
            break;
        }
        }
    }
    calc->Stop();
    return 0;
}
