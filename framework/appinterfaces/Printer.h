#pragma once
// The application's printer object, handed out by IQuonApplication::GetPrinter.
#include "framework/interfaces/QuonLib.h"

struct IQuonPrintout;

struct IQuonPrinter : IUnknown {
    static constexpr IID iid = MakeGuid("90A2D5E1-CF63-11D3-80CD-005004AD3C53");
    // Flags: 1 the page layout dialog first, 2 the print set-up dialog first. S_FALSE when
    // the set-up was cancelled.
    virtual HRESULT Print(IQuonPrintout* printout, int flags) = 0;
    virtual HRESULT Setup() = 0;
    virtual HRESULT PrintPreview(IQuonPrintout* printout) = 0;
    // VARIANT_TRUE when a usable printer is set up.
    virtual HRESULT HasPrinter(VARIANT_BOOL* has) = 0;
    virtual HRESULT PageSetup() = 0;

protected:
    ~IQuonPrinter() = default;
};
