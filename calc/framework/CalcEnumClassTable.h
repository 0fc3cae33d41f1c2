#pragma once
// The enumerator classes of the calculation engine as data: name, description, family and
// number of every class, and the call names and parameters of the classes an expression
// calls with numeric parameters. Each enumerator's own code makes its class object from its
// row; the table is constant-initialised, so class objects made during static
// initialisation may read it.
#include <cstdint>
#include <span>

#include "platform/com/Guid.h"

enum class CalcFamily : uint8_t { A, B, C, D, E, F, G, H, I, J, K, L, M, N, O };
inline constexpr int kCalcFamilyCount = 15;
const GUID& CalcFamilyGuid(CalcFamily family);

// Plain: ICalcEnumClass2; numeric: with ICalcNumericParamsFuncClass; older: ICalcEnumClass.
enum class CalcEnumKind : uint8_t { Plain, Numeric, Older };

// A parameter of a numeric class; a source parameter has the range [0, 0].
struct CalcParamInfo {
    const char16_t* name;
    double minimum;
    double maximum;
};

struct CalcNumericParams {
    std::span<const char16_t* const> callNames;
    std::span<const CalcParamInfo> params;
    int32_t minArgs;
    int32_t maxArgs;
    uint32_t flags;
};

inline constexpr CalcNumericParams kNoNumericParams{{}, {}, 0, 0, 0};

struct CalcEnumClassRow {
    // The enumerator's class in the code.
    const char16_t* enumClass;
    const char16_t* name;
    const char16_t* description;
    CalcFamily family;
    uint16_t number;
    CalcEnumKind kind;
    // Numeric rows only.
    const CalcNumericParams* numeric;
};

enum class CalcEnumRow : uint8_t {
    BinaryOpArith,
    UnaryOpArith,
    ConstEnum,
    SampleTimeEnum,
    StdUnaryFuncEnum,
    Random,
    GaussianNoise,
    WindowEnum,
    WindowUnaryEnum,
    DifferentialEnum,
    IntegralBase,
    BoxCarDecimator,
    StepInterpolator,
    Resampler,
    FilterEnum,
    EnergyEnum,
    CombFilter2,
    CombFilter2Secs,
    CombFilter1,
    CombFilter1Secs,
    ShiftBase,
    CompositeCalcEnum,
    CompositeCalcEnumOlder,
    SimpleIntegral,
    Normaliser,
    NormaliserSec,
    EventInterpolator,
    EventPeriod,
    PeakCycEnum,
    EventMax,
    EventCount,
    NaNEventSkip,
    NaNStartRemover,
    MedianFilter,
};
inline constexpr int kCalcEnumRowCount = 34;

std::span<const CalcEnumClassRow> CalcEnumClassTable();
const CalcEnumClassRow& CalcEnumClassRowOf(CalcEnumRow row);
