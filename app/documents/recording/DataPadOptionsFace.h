#pragma once
// The options of adding to the Data Pad repeatedly while sampling, as the options message
// answers them: the document reads them without knowing the class that carries them.
#include "framework/interfaces/MessageInterfaces.h"

namespace Kymar {

struct IDataPadOptions : IUnknown {
    static constexpr IID iid = MakeGuid("657B0CFC-9026-4251-A6C5-BF7C3E5C30F9");
    // Whether adding is on, and the length of each selection in seconds.
    virtual HRESULT GetAutoAdd(VARIANT_BOOL* enabled, double* interval) = 0;

protected:
    ~IDataPadOptions() = default;
};

} // namespace Kymar
