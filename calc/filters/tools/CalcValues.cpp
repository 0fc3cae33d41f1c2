// Computes an expression over one channel's values in this process, as the calculation engine
// does inside the program, for the user-level suite to compare the program's computed channel
// with: the values of Ch1 one per line on standard input, the outputs one per line out.
//
//   kymar_calc_values <expression> <seconds per tick> < values
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <locale>
#include <string>
#include <vector>

#include "calc/composite/CompositeCalcEnum.h"
#include "calc/enums/ArithEnums.h"
#include "calc/events/EventClasses.h"
#include "calc/filters/FilterClasses.h"
#include "calc/integral/IntegralClasses.h"
#include "calc/peaks/PeakCycEnum.h"
#include "calc/shift/ShiftClasses.h"
#include "calc/testing/ArraySource.h"
#include "calc/testing/CalcTestFramework.h"
#include "calc/testing/FakeRecording.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kymar_calc_values <expression> <seconds per tick> < values\n");
        return 2;
    }
    const double secsPerTick = std::strtod(argv[2], nullptr);
    if (!(secsPerTick > 0)) {
        std::fprintf(stderr, "kymar_calc_values: the seconds per tick are a number above 0\n");
        return 2;
    }
    std::cin.imbue(std::locale::classic());
    std::vector<float> values;
    for (double value = 0; std::cin >> value;)
        values.push_back(static_cast<float>(value));

    ArithEnums::ArithEnumClasses();
    CalcEnumFilter::StartFilterClasses();
    CalcEnumIntegral::IntegralClassObjects();
    CalcEnumShift::ShiftClassObjects();
    EventEnums::EventClassObjects();
    PeakCycEnum::PeakClassObjects();
    calc_test::CalcTestFramework::Get();
    Kel::COMPtr<calc_test::FakeRecording> recording = calc_test::MakeRecording(1);
    recording->AddRecord({static_cast<int32_t>(values.size())}, secsPerTick);
    Kel::COMPtr<ICalcEnum> calc;
    if (FAILED(CalcEnums::CompositeCalcEnumClass()->CreateEnum(recording.get(), calc.ClearForOutput())))
        return 1;
    int32_t flags = 0;
    if (FAILED(calc->SetParams(Kel::String(argv[1]).Interface(), &flags))) {
        std::fprintf(stderr, "kymar_calc_values: the expression cannot be built\n");
        return 1;
    }
    auto source = calc_test::MakeArraySource(values);
    IUnknown* sources[1] = {source.source.get()};
    IAutoKelString* units[1] = {nullptr};
    if (FAILED(calc->Start(0, 1, sources, units, secsPerTick, 0)))
        return 1;
    auto out = Kel::Query<IEnumFloatEx>(calc.get());
    // As a host does, only the segment's length is read: an interpolating stage may offer a
    // few more values past the end.
    std::vector<float> block(4096);
    for (size_t done = 0; done < values.size();) {
        const size_t want = std::min(block.size(), values.size() - done);
        int32_t fetched = 0;
        out->Next(static_cast<int32_t>(want), block.data(), &fetched);
        done += static_cast<size_t>(std::max(fetched, 0));
        for (int32_t i = 0; i < fetched; ++i)
            std::printf("%.9g\n", static_cast<double>(block[static_cast<size_t>(i)]));
        if (fetched < static_cast<int32_t>(want))
            break;
    }
    return 0;
}
