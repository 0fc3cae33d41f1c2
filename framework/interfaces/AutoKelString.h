#pragma once
// The COM face of a Kel::StringRep, as the framework's type library declares it.
// A receiver whose IsStringRep gives 9 holds one of the system's own reps and shares it
// instead of copying.
#include "platform/com/Com.h"

struct IAutoKelString : IUnknown {
    static constexpr IID iid = MakeGuid("3904AA0E-3E8D-11D1-997F-00C0DF492697");

    virtual HRESULT SetBStr(BSTR bStr) = 0;
    virtual HRESULT GetBStr(BSTR* retval) = 0;
    virtual HRESULT IsEmpty(VARIANT_BOOL* result) = 0;
    virtual HRESULT GetLength(LONG* result) = 0;
    virtual HRESULT IsEqual(IAutoKelString* other, VARIANT_BOOL* result) = 0;
    virtual HRESULT IsShared(VARIANT_BOOL* result) = 0;
    // Not an HRESULT: the mark of an own rep.
    virtual LONG IsStringRep() = 0;
    virtual HRESULT CopyBytesFromFirstChar(LONG bufSizeBytes, BYTE* buf) = 0;
    virtual HRESULT LengthAndCharSize(LONG* nChars, LONG* charSize) = 0;
    virtual HRESULT GetCapacity(LONG* result) = 0;
    virtual HRESULT CreateNewString(LONG capacity, IAutoKelString** newStr) = 0;

protected:
    ~IAutoKelString() = default;
};

inline constexpr IID IID_IAutoKelString = IAutoKelString::iid;

// The value IsStringRep returns for a rep of this system.
inline constexpr LONG kKelStringRepMark = 9;
