#pragma once
// The labelled choices the front ends offer (ranges, filters, mains filter, switches), their
// starting descriptor tables, the full-scale voltages of the range index, and the word list
// that expands pod texts. Built once, on first use, and never changed.
//
// A label table is an array of OptionLabel ended by an entry of code 0; a descriptor table
// an array of OptionLabelList ended by a list of key 0.
#include <cstdint>

#include "base/string/KelString.h"
#include "hardware/unit/OptionsContainer.h"

namespace FrontEndChoices {

// The full-scale index of a range record has these many entries: 500 V at 0, 10 V at 5, 10 nV
// at 32, in a 1-2-5 sequence.
inline constexpr int32_t kFullScaleCount = 33;
// Volts; 0 outside 0 to 32.
double FullScale(int32_t index);

// Range tables (code 4, flags Physical | AffectsBaseUnits).
const OptionLabel* R1();
const OptionLabel* R2();
const OptionLabel* R3();
const OptionLabel* R4();
const OptionLabel* R5();
const OptionLabel* R6();
const OptionLabel* R7();
const OptionLabel* R8();
const OptionLabel* R9();
// Low-pass tables (code 46, flags Physical | IsFloat; hertz).
const OptionLabel* L1();
const OptionLabel* L2();
const OptionLabel* L3();
const OptionLabel* L4();
const OptionLabel* L5();
const OptionLabel* L6();
const OptionLabel* L7();
const OptionLabel* L8();
const OptionLabel* L9();
const OptionLabel* L10();
const OptionLabel* L11();
const OptionLabel* L12();
// High-pass tables (code 70, flags Physical | IsFloat; hertz, 0 for DC).
const OptionLabel* H1();
const OptionLabel* H2();
const OptionLabel* H3();
const OptionLabel* H4();
const OptionLabel* H5();
const OptionLabel* H6();
const OptionLabel* H7();
const OptionLabel* H8();
const OptionLabel* H9();
// Mains notch (code 11), EEG mode (code 12) and DC restore (code 13), flags Physical.
const OptionLabel* M1();
const OptionLabel* S1();
const OptionLabel* S2();

// The strain-gauge amplifier starts from D1 (R5, L5, H1), the biopotential amplifier from
// D2 (R8, M1, L6, H3, S2, S1).
const OptionLabelList* D1();
const OptionLabelList* D2();

// Pod texts use the codes 128 to 255 for these words.
inline constexpr int32_t kFirstGlossaryCode = 128;
inline constexpr int32_t kGlossarySize = 128;
// The word of a code 128 to 255; "" for any other code.
const Kel::String& PodGlossary(int32_t code);

} // namespace FrontEndChoices
