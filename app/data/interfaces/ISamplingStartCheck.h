#pragma once
// The question the acquisition asks its client before a run starts: whether the run may
// start now, and if not, why. A client that does not answer it lets every run start.
#include "framework/interfaces/AutoKelString.h"
#include "platform/com/Unknown.h"

struct ISamplingStartCheck : IUnknown {
    static constexpr IID iid = MakeGuid("6B1D4E27-8C3A-4F05-A9D2-71E04C5B3F88");

    // ok answers VARIANT_FALSE to refuse; reason (optional) then gets the words to show.
    virtual HRESULT CanStartSampling(IAutoKelString** reason, VARIANT_BOOL* ok) = 0;

protected:
    ~ISamplingStartCheck() = default;
};
