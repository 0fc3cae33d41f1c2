#pragma once
// The program's automation interfaces and its type library "KelKymar": the application
// object (coclass "Application") and a recording document (coclass "Document") as other
// programs reach them, with their dispatch ids, argument names and defaults.
#include "platform/ole/TypeInfo.h"

namespace Kel {

inline constexpr GUID kKelKymarTypeLibId = MakeGuid("FC155B23-0BC4-11D2-B325-008048C36FE8");
inline constexpr CLSID kApplicationClassId = MakeGuid("B87512A3-5FA9-4B69-9833-F2F57CE9F799");
inline constexpr CLSID kDocumentClassId = MakeGuid("84E2F6BA-3A5A-45E7-B5D4-9B365EC52C17");
// The class of recording data files, also written with links into them.
inline constexpr CLSID kDataFileClassId = MakeGuid("1637B951-D0A5-11CF-97FA-00C0DF492697");

enum KymarDocSaveAsOptions : int32_t {
    kKDSNone = 0,
    kKDSUseLastSaveOptions = 1,
};

enum TSetChanCalcFlags : int32_t {
    kSetCalcAutoScale = INT32_MIN, // 0x80000000
    kSetCalcScaleOutput = 0x40000000,
};

// Record and channel indices count from 0, Data Pad columns from 1.
struct IKelKymarDocument : IDispatch {
    static constexpr IID iid = MakeGuid("9A74BBA2-5C34-4231-9275-3E7E24A042B8");
    virtual HRESULT Application(IDispatch** application) = 0;
    virtual HRESULT Parent(IDispatch** parent) = 0;
    virtual HRESULT Name(BSTR* name) = 0;
    virtual HRESULT FullName(BSTR* name) = 0;
    virtual HRESULT Path(BSTR* path) = 0;
    virtual HRESULT Saved(VARIANT_BOOL* saved) = 0;
    virtual HRESULT Activate() = 0;
    virtual HRESULT Close(VARIANT_BOOL discardUnsavedDoc) = 0;
    virtual HRESULT Print(VARIANT_BOOL suppressDialog) = 0;
    virtual HRESULT Save() = 0;
    virtual HRESULT SaveAs(BSTR path, VARIANT_BOOL saveSelection, KymarDocSaveAsOptions saveAsFlags) = 0;
    virtual HRESULT AppendComment(BSTR comment, LONG channel) = 0;
    virtual HRESULT PlayMacro(BSTR macro, VARIANT_BOOL* succeeded) = 0;
    virtual HRESULT StartSampling(double time, VARIANT_BOOL waitForSamplingEnd) = 0;
    virtual HRESULT StopSampling() = 0;
    virtual HRESULT AddToDataPad() = 0;
    virtual HRESULT NumberOfRecords(LONG* count) = 0;
    virtual HRESULT NumberOfChannels(LONG* count) = 0;
    virtual HRESULT GetRecordLength(LONG record, LONG* ticks) = 0;
    virtual HRESULT SelectionStartRecord(LONG* record) = 0;
    virtual HRESULT SelectionStartOffset(LONG* offset) = 0;
    virtual HRESULT SelectionEndRecord(LONG* record) = 0;
    virtual HRESULT SelectionEndOffset(LONG* offset) = 0;
    virtual HRESULT SetSelectionRange(LONG startRecord, LONG startRecordOffset, LONG endRecord,
                                      LONG endRecordOffset) = 0;
    virtual HRESULT IsChannelSelected(LONG chan, VARIANT_BOOL* selected) = 0;
    virtual HRESULT SelectChannel(LONG chan, VARIANT_BOOL select) = 0;
    virtual HRESULT ResetSelection() = 0;
    virtual HRESULT SelectRecord(LONG record) = 0;
    virtual HRESULT AppendFile(BSTR filePath) = 0;
    virtual HRESULT ImportMacros(BSTR filePath) = 0;
    virtual HRESULT GetRecordStartDate(LONG rec, VARIANT_BOOL ut, DATE* date) = 0;
    virtual HRESULT GetRecordSecsPerTick(LONG rec, double* seconds) = 0;
    virtual HRESULT GetDataPadCurrentValue(LONG col, VARIANT* value) = 0;
    virtual HRESULT GetDataPadColumnFuncName(LONG col, BSTR* name) = 0;
    virtual HRESULT GetDataPadColumnUnit(LONG col, BSTR* unit) = 0;
    virtual HRESULT GetDataPadColumnChannel(LONG col, LONG* channel) = 0;
    virtual HRESULT SetArithChanCalc(LONG chan, BSTR arithExpressionIn, BSTR unitsNameIn, LONG decimalPlaces,
                                     double scaleTop, double scaleBottom, TSetChanCalcFlags chanCalcFlags) = 0;
    virtual HRESULT SetChannelName(LONG chan, BSTR nameIn) = 0;
    virtual HRESULT AddCommentAtSelection(BSTR comment, LONG channel) = 0;

protected:
    ~IKelKymarDocument() = default;
};

struct IKelKymarApplication : IDispatch {
    static constexpr IID iid = MakeGuid("CFD3ECFA-750D-4BBE-8C47-90B61733D3F1");
    virtual HRESULT Name(BSTR* name) = 0;
    virtual HRESULT FullName(BSTR* name) = 0;
    virtual HRESULT Parent(IDispatch** parent) = 0;
    virtual HRESULT ActiveDocument(IDispatch** document) = 0;
    virtual HRESULT Application(IDispatch** application) = 0;
    virtual HRESULT Visible(VARIANT_BOOL* visible) = 0;
    virtual HRESULT Quit(VARIANT_BOOL discardUnsavedDocs) = 0;
    // S_OK when busy, S_FALSE when not.
    virtual HRESULT Busy(VARIANT_BOOL* busy) = 0;

protected:
    ~IKelKymarApplication() = default;
};

// The library and its interfaces' type infos, made on first use and kept for the process;
// null only when the description is wrong.
ITypeLib* KelKymarTypeLib();
ITypeInfo* KelKymarDocumentTypeInfo();
ITypeInfo* KelKymarApplicationTypeInfo();

} // namespace Kel
