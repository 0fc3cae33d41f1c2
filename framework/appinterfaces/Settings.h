#pragma once
// The typed settings tree of the application: values addressed by backslash paths that
// begin "kel\", compared and stored in lower case. Texts cross as IAutoKelString.
#include "framework/interfaces/QuonLib.h"

struct IContextEnum;

struct IXMLSettings : IUnknown {
    static constexpr IID iid = MakeGuid("3005DD77-E30C-4A69-B707-01DE2AE8C8EA");
    // Setters create the value (and its contexts) and mark the tree changed; getters and
    // EnumContext never create and answer E_FAIL when the node is absent.
    virtual HRESULT SetString(IAutoKelString* path, IAutoKelString* value) = 0;
    virtual HRESULT GetString(IAutoKelString* path, IAutoKelString** value) = 0;
    virtual HRESULT SetInt32(IAutoKelString* path, LONG value) = 0;
    virtual HRESULT GetInt32(IAutoKelString* path, LONG* value) = 0;
    virtual HRESULT SetDouble(IAutoKelString* path, double value) = 0;
    virtual HRESULT GetDouble(IAutoKelString* path, double* value) = 0;
    virtual HRESULT SetRect(IAutoKelString* path, LONG left, LONG top, LONG right, LONG bottom) = 0;
    virtual HRESULT GetRect(IAutoKelString* path, LONG* left, LONG* top, LONG* right, LONG* bottom) = 0;
    virtual HRESULT EnumContext(IAutoKelString* path, IContextEnum** entries) = 0;
    // Writes a changed tree to its file; E_FAIL (still changed) when it cannot.
    virtual HRESULT Flush() = 0;
    virtual HRESULT SetInt64(IAutoKelString* path, LONGLONG value) = 0;
    virtual HRESULT GetInt64(IAutoKelString* path, LONGLONG* value) = 0;
    virtual HRESULT SetBoolean(IAutoKelString* path, VARIANT_BOOL value) = 0;
    virtual HRESULT GetBoolean(IAutoKelString* path, VARIANT_BOOL* value) = 0;

protected:
    ~IXMLSettings() = default;
};

// The entries of one context, in order. Each operation returns the next entry of its kind
// (S_OK), S_FALSE at the end, or E_FAIL at an entry of a kind it cannot tell.
struct IContextEnum : IUnknown {
    static constexpr IID iid = MakeGuid("A3BF18FB-F4AE-41DC-ACFD-0691FA90A340");
    // A string, or a context: then the name is empty and the value is the context's full
    // path, each name followed by "\".
    virtual HRESULT NextString(IAutoKelString** name, IAutoKelString** value) = 0;
    virtual HRESULT NextInt32(IAutoKelString** name, LONG* value) = 0;
    virtual HRESULT NextDouble(IAutoKelString** name, double* value) = 0;
    virtual HRESULT NextRect(IAutoKelString** name, LONG* left, LONG* top, LONG* right, LONG* bottom) = 0;

protected:
    ~IContextEnum() = default;
};
