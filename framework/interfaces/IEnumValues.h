#pragma once
// Value streams: the float and double enumerators of a channel's samples, and the 16-bit
// live-sample enumerator of a unit's channel that the data adders append from.
#include <cstdint>

#include "platform/com/Unknown.h"

struct IEnumFloatEx : IUnknown {
    static constexpr IID iid = MakeGuid("4236EDC0-23A0-11D3-80CA-00A0C9E26433");

    virtual HRESULT Next(int32_t count, float* values, int32_t* fetched) = 0;
    virtual HRESULT Skip(int32_t count, int32_t* skipped) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFloatEx** copy) = 0;
    virtual HRESULT GetPosition(int32_t* position) = 0;
    virtual HRESULT GetRemaining(int32_t* count) = 0;
    // -1 while the source may still deliver values beyond those available now.
    virtual HRESULT MayGrow(VARIANT_BOOL* answer) = 0;

protected:
    ~IEnumFloatEx() = default;
};

struct IEnumDoubleEx : IUnknown {
    static constexpr IID iid = MakeGuid("4236EDC1-23A0-11D3-80CA-00A0C9E26433");

    virtual HRESULT Next(int32_t count, double* values, int32_t* fetched) = 0;
    virtual HRESULT Skip(int32_t count, int32_t* skipped) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumDoubleEx** copy) = 0;
    virtual HRESULT GetPosition(int32_t* position) = 0;
    virtual HRESULT GetRemaining(int32_t* count) = 0;
    virtual HRESULT MayGrow(VARIANT_BOOL* answer) = 0;

protected:
    ~IEnumDoubleEx() = default;
};

struct IEnumFloatPix : IEnumFloatEx {
    static constexpr IID iid = MakeGuid("744C8350-C545-11D2-8234-00C0DFE13362");

    // Current position minus end position, in values (0 or negative while values remain).
    virtual HRESULT GetDistanceFromEnd(double* distance) = 0;
    // Two doubles.
    virtual HRESULT GetValueRange(double* range) = 0;

protected:
    ~IEnumFloatPix() = default;
};

struct IEnumDoublePix : IEnumDoubleEx {
    static constexpr IID iid = MakeGuid("2C2CD820-C6B7-11D2-8236-00C0DFE13362");

    virtual HRESULT GetDistanceFromEnd(double* distance) = 0;
    virtual HRESULT GetValueRange(double* range) = 0;

protected:
    ~IEnumDoublePix() = default;
};

// The 16-bit samples of a unit's channel as they arrive.
struct IEnumShortEx : IUnknown {
    static constexpr IID iid = MakeGuid("B3D79151-302B-4597-AE36-79DF1E5ADA5F");

    // S_OK when count samples were copied, S_FALSE when fewer.
    virtual HRESULT Next(int32_t count, int16_t* values, int32_t* fetched) = 0;
    virtual HRESULT Skip(int32_t count, int32_t* skipped) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumShortEx** copy) = 0;
    virtual HRESULT GetPosition(int32_t* position) = 0;
    // A live source answers -1.
    virtual HRESULT MayGrow(VARIANT_BOOL* answer) = 0;

protected:
    ~IEnumShortEx() = default;
};
