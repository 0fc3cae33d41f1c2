#pragma once
// The codes the trace enumerators' factories take, by name. The interfaces keep their
// integer parameters; a kind or policy is read from the parameter's low word, a step
// policy from bits 16 to 19.
#include <cstdint>

// A block's poly-lines: each column's range of samples, or every sample flat in its column.
enum BlockLineKind : int32_t { kBlockLinesRange = 0, kBlockLinesPoints = 1 };
// The per-pixel (min, max) reducers and poly-lines of a record.
enum PixelKind : int32_t { kPixelRange = 2 };
// The per-pixel (min, max, mean) reducers: each pixel from the last sample of the one before,
// or from its own samples alone.
enum ReducerPolicy : int32_t { kReducerContinuousMean = 3, kReducerMean = 5 };
// Below one sample per pixel, how the (min, max, mean) triples hold each value.
enum StepPolicy : uint32_t { kStepPlain = 0, kStepContinuous = 0x30000 };

inline constexpr uint32_t kTraceCodeLowWord = 0xFFFF;
inline constexpr uint32_t kStepPolicyMask = 0xF0000;
