#pragma once
// Sections of the configuration report and the collector they are handed to.
#include "framework/interfaces/QuonLib.h"

struct IQuonConfigInfo : IUnknown {
    static constexpr IID iid = MakeGuid("A6245820-3B4E-11D3-80A2-005004AD3C53");
    virtual HRESULT GetName(IAutoKelString** name) = 0;
    // full is 1 when the text is copied or exported, 0 when it is shown.
    virtual HRESULT GetText(IAutoKelString** text, LONG full) = 0;
    // The section's position among the others.
    virtual HRESULT GetTab(LONG* position) = 0;

protected:
    ~IQuonConfigInfo() = default;
};

struct IQuonConfigDialog : IUnknown {
    static constexpr IID iid = MakeGuid("5B853330-3D7B-11D3-80A6-005004AD3C53");
    // E_FAIL for a null section.
    virtual HRESULT AddConfigInfo(IQuonConfigInfo* section) = 0;

protected:
    ~IQuonConfigDialog() = default;
};
