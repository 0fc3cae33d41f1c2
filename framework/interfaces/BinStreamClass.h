#pragma once
// The class object that creates the framework's binary output streams, and the memory
// stream's buffer interface.
#include "framework/interfaces/ObjectFactory.h"

struct IStream;
struct IStorage;

namespace Quon {
inline constexpr TQuonId kBinOutStreamClassId = 0x80000009;
}

struct IBinStreamBuffer : IUnknown {
    static constexpr IID iid = MakeGuid("2EBF2E60-C6EB-11D2-B817-008048C36FE8");
    // Hands over the block written so far (the stream no longer frees it; free it with
    // CoTaskMemFree) and the number of bytes up to the write position.
    virtual HRESULT GetBuffer(void** data, ULONG* length) = 0;

protected:
    ~IBinStreamBuffer() = default;
};

struct IBinOutStreamClass : IQuonClassObject {
    static constexpr IID iid = MakeGuid("2EBF2E61-C6EB-11D2-B817-008048C36FE8");
    virtual HRESULT CreateOnIStream(IStream* stream, IBinOutStream** out) = 0;
    virtual HRESULT CreateOnStorage(IStorage* storage, const OLECHAR* name, IBinOutStream** out) = 0;
    virtual HRESULT CreateInMemory(ULONG size, IBinOutStream** out) = 0;
    virtual HRESULT CreateOnBuffer(void* buffer, ULONG size, IBinOutStream** out) = 0;
    virtual HRESULT CreateSizeCounter(IBinOutStream** out) = 0;

protected:
    ~IBinOutStreamClass() = default;
};
