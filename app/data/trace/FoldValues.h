#pragma once
// A float value stream that folds its next values into a column's range without handing
// them out: what Next and ColumnRange<float>::Fold over the values it gives would make, at
// the speed of a scan over the samples where they lie.
#include <cstdint>

#include "platform/com/Unknown.h"

struct IFoldFloatValues : IUnknown {
    static constexpr IID iid = MakeGuid("6B1E2F0A-4C3D-4E8B-9A27-5D0C1F3E8A41");

    // Folds up to count next values into (low, high) and moves on past them; fetched and
    // the answer as Next gives them. E_NOTIMPL, with nothing moved, where the stream's
    // values come only through Next.
    virtual HRESULT FoldNext(int32_t count, float* low, float* high, int32_t* fetched) = 0;

protected:
    ~IFoldFloatValues() = default;
};
