#pragma once
// The automation object of one recording document: what a script sees as a Document, what
// the running object table holds under the document's moniker, and the container of the
// items that links into the document name.
#include "app/documents/automation/AutomationFaces.h"
#include "app/documents/recording/KymarDocument.h"
#include "base/containers/SmartPtr.h"
#include "platform/ole/DispatchBinding.h"
#include "platform/ole/ItemContainer.h"

namespace Kel {

class DKymarDocumentWrapper final : public DispatchImpl<IKelKymarDocument, &KelKymarDocumentTypeInfo>,
                                    public IPersistFile,
                                    public IOleItemContainer,
                                    public Kymar::IKymarDocumentBinding,
                                    public IAutomationClientsLeft {
public:
    // Unbound, with no reference yet.
    explicit DKymarDocumentWrapper(AutomationDocManager* manager);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IKelKymarDocument
    HRESULT Application(IDispatch** application) override;
    HRESULT Parent(IDispatch** parent) override;
    HRESULT Name(BSTR* name) override;
    HRESULT FullName(BSTR* name) override;
    HRESULT Path(BSTR* path) override;
    HRESULT Saved(VARIANT_BOOL* saved) override;
    HRESULT Activate() override;
    HRESULT Close(VARIANT_BOOL discardUnsavedDoc) override;
    HRESULT Print(VARIANT_BOOL suppressDialog) override;
    HRESULT Save() override;
    HRESULT SaveAs(BSTR path, VARIANT_BOOL saveSelection, KymarDocSaveAsOptions saveAsFlags) override;
    HRESULT AppendComment(BSTR comment, LONG channel) override;
    HRESULT PlayMacro(BSTR macro, VARIANT_BOOL* succeeded) override;
    HRESULT StartSampling(double time, VARIANT_BOOL waitForSamplingEnd) override;
    HRESULT StopSampling() override;
    HRESULT AddToDataPad() override;
    HRESULT NumberOfRecords(LONG* count) override;
    HRESULT NumberOfChannels(LONG* count) override;
    HRESULT GetRecordLength(LONG record, LONG* ticks) override;
    HRESULT SelectionStartRecord(LONG* record) override;
    HRESULT SelectionStartOffset(LONG* offset) override;
    HRESULT SelectionEndRecord(LONG* record) override;
    HRESULT SelectionEndOffset(LONG* offset) override;
    HRESULT SetSelectionRange(LONG startRecord, LONG startRecordOffset, LONG endRecord, LONG endRecordOffset) override;
    HRESULT IsChannelSelected(LONG chan, VARIANT_BOOL* selected) override;
    HRESULT SelectChannel(LONG chan, VARIANT_BOOL select) override;
    HRESULT ResetSelection() override;
    HRESULT SelectRecord(LONG record) override;
    HRESULT AppendFile(BSTR filePath) override;
    HRESULT ImportMacros(BSTR filePath) override;
    HRESULT GetRecordStartDate(LONG rec, VARIANT_BOOL ut, DATE* date) override;
    HRESULT GetRecordSecsPerTick(LONG rec, double* seconds) override;
    HRESULT GetDataPadCurrentValue(LONG col, VARIANT* value) override;
    HRESULT GetDataPadColumnFuncName(LONG col, BSTR* name) override;
    HRESULT GetDataPadColumnUnit(LONG col, BSTR* unit) override;
    HRESULT GetDataPadColumnChannel(LONG col, LONG* channel) override;
    HRESULT SetArithChanCalc(LONG chan, BSTR arithExpressionIn, BSTR unitsNameIn, LONG decimalPlaces, double scaleTop,
                             double scaleBottom, TSetChanCalcFlags chanCalcFlags) override;
    HRESULT SetChannelName(LONG chan, BSTR nameIn) override;
    HRESULT AddCommentAtSelection(BSTR comment, LONG channel) override;

    // IPersistFile
    HRESULT GetClassID(CLSID* classId) override;
    HRESULT IsDirty() override;
    HRESULT Load(LPCOLESTR path, DWORD mode) override;
    HRESULT Save(LPCOLESTR path, BOOL remember) override;
    HRESULT SaveCompleted(LPCOLESTR path) override;
    HRESULT GetCurFile(LPOLESTR* path) override;

    // IOleItemContainer
    HRESULT ParseDisplayName(IBindCtx* context, LPOLESTR displayName, ULONG* eaten, IMoniker** moniker) override;
    HRESULT EnumObjects(DWORD flags, IEnumUnknown** objects) override;
    HRESULT LockContainer(BOOL lock) override;
    HRESULT GetObject(LPOLESTR item, DWORD speed, IBindCtx* context, REFIID riid, void** object) override;
    HRESULT GetObjectStorage(LPOLESTR item, IBindCtx* context, REFIID riid, void** storage) override;
    HRESULT IsRunning(LPOLESTR item) override;

    // IKymarDocumentBinding: null unbinds.
    HRESULT BindDocument(Kymar::DKymarDocument* document) override;

    // IAutomationClientsLeft: a document made for the programs that left, never shown and
    // unchanged, is closed; a changed one is shown to the user.
    void ClientsLeft() override;

    // Binds to the document's face (null unbinds).
    void BindTo(AutomationDocument* document);
    // Makes sure a document is bound (a new one when the object has none); the document.
    AutomationDocument* EnsureBound();
    // The bound document's Data Pad, made if it has none; null without a document.
    DataPadFace* BoundDataPad();
    AutomationDocument* Document() const { return m_document; }
    int32_t LockCount() const { return m_locks; }

private:
    ~DKymarDocumentWrapper();

    IUnknown* Identity() { return static_cast<IKelKymarDocument*>(this); }
    HRESULT ReadSelectionRange(LONG* out, bool end, bool record);
    HRESULT SelectChannelWith(AutomationDocument& document, LONG chan, bool select);
    HRESULT LookUpItem(const Kel::String& item, DWORD speed, REFIID riid, void** object);

    int32_t m_refs = 0;
    int32_t m_locks = 0;
    AutomationDocManager* m_manager;     // not counted
    AutomationApplication* m_application; // held through its counted face
    COMPtr<IUnknown> m_applicationHold;
    AutomationDocument* m_document = nullptr; // not counted; cleared when the document goes
    // The document was made for this object (not bound to one the user has), and whether a
    // caller showed it.
    bool m_madeDocument = false;
    bool m_shown = false;
    COMPtr<IAutoKymarSelection> m_selection;
    IRecordDataSelection* m_range = nullptr; // belongs to m_selection
};

} // namespace Kel
