#pragma once
// A channel's handle on a shared units conversion, and its stream form: each distinct
// conversion goes into a stream once, later uses refer to it by number.
#include "framework/interfaces/QuonLib.h"

// The units conversion as the handles share it. The units library derives its
// conversions from this and installs itself with SetUnitsLibrary; counts are plain
// (user-interface thread only).
class UnitConvRep {
public:
    UnitConvRep() = default;
    UnitConvRep(const UnitConvRep&) = delete;
    UnitConvRep& operator=(const UnitConvRep&) = delete;

    // Both give the count that is left.
    ULONG AddRef() { return ++m_refs; }
    ULONG Release()
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    // The conversion's own record, written after its reference word.
    virtual HRESULT WriteRecord(IBinOutStream* stream) const = 0;
    // True when the conversion replaces the default units of the input it is set on.
    virtual bool OverridesInputUnits() const { return false; }

protected:
    virtual ~UnitConvRep() = default;

private:
    ULONG m_refs = 0;
};

struct UnitsLibrary {
    // The shared default conversion (the library keeps it alive).
    UnitConvRep* (*defaultConversion)() = nullptr;
    // A conversion read from its record, with one reference; null for a bad record.
    UnitConvRep* (*readConversion)(IBinInStream* stream) = nullptr;
};
// Installs the library that makes conversions; the default one knows none.
void SetUnitsLibrary(const UnitsLibrary& library);

class UnitConvHandle {
public:
    // Code of a conversion number the stream does not know (or a bad record).
    static constexpr ULONG kNewConversionBit = 0x80000000;

    // Refers to the shared default conversion.
    UnitConvHandle();
    explicit UnitConvHandle(UnitConvRep* conversion);
    UnitConvHandle(const UnitConvHandle& other);
    UnitConvHandle& operator=(const UnitConvHandle& other);
    ~UnitConvHandle();

    UnitConvRep* Get() const { return m_rep; }
    // Takes a reference on the new conversion before releasing the old one.
    void Assign(UnitConvRep* conversion);

    // The stream must be one of the program's binary streams (E_INVALIDARG otherwise).
    HRESULT Write(IBinOutStream* stream) const;
    // 0x80048200 for a number the stream has not introduced, a new conversion out of
    // sequence, or a conversion record that gives none.
    HRESULT Read(IBinInStream* stream);

private:
    UnitConvRep* m_rep = nullptr;
};
