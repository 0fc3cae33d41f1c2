#pragma once
// The recording document as the framework, the views and the modules see it: one COM
// object with one count that is at once the framework-side file document, the recording,
// the data marker, the undo history and the automation face of one DKymarDocument. It
// routes messages and commands, raises the document events after edits and keeps the
// document's modified state.
#include <memory>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/data/segments/Marker.h"
#include "app/documents/automation/AutomationFaces.h"
#include "app/documents/clipboard/ClipboardDocument.h"
#include "app/documents/datainfo/AutoKymarDoc.h"
#include "app/documents/datainfo/DocDataInfoInterfaces.h"
#include "app/documents/datainfo/DocumentSaving.h"
#include "app/documents/datainfo/SelectionHistory.h"
#include "app/documents/recording/WindowEditing.h"
#include "app/documents/datainfo/ViewDocument.h"
#include "app/documents/recording/DocumentDataInfo.h"
#include "app/documents/recording/DocumentServices.h"
#include "app/editing/Executor.h"
#include "framework/client/docview/DocumentClasses.h"

struct IDravexSettings;
struct IChannelDisplaySettings;

namespace Kymar {

class DKymarDocument;
class OnlineDataSelector;
class SettingsChildDoc;

// The event the owner subject hears after a data object is gone; its data is the address
// the object's IDocument face had, to be used as an identity only.
inline constexpr TQuonId kEventDataInfoGone = 0x80000005;
// The messages of the selection history and the selection.
inline constexpr TQuonId kSelectionBackMessageId = 0x800C0046;
inline constexpr TQuonId kSelectionForwardMessageId = 0x800C0047;
// The class id of the Data Pad document class (host class-id family << 16 | 11).
TQuonId DataPadClassId();

class DocDataInfo final : public IAutoKymarDoc,
                          public IDocWrapperAccess,
                          public IDocument,
                          public IMessageInterceptor,
                          public IDocFormatInfo,
                          public IFileDocumentInfo,
                          public QuonFileDocument,
                          public Executor,
                          public DocumentDataInfo,
                          public KymarMemDataOuter,
                          public KymarViewDocument,
                          public KymarWindowEditing {
    QUON_DECLARE_EVENT_TABLE()

public:
    // The data object of a recording document, with one reference; null when it cannot be
    // made.
    static DocDataInfo* Create(DKymarDocument& document, IUnknown* ownerSubject);
    // A bare object with an empty document of its own, for the document class.
    static DocDataInfo* CreateBare();

    // IUnknown, for every face.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDispatch: one type info that knows no names.
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override;

    // IAutoKymarDoc
    HRESULT SetSelection(IAutoKymarSelection* selection) override;
    HRESULT GetSelection(IAutoKymarSelection** selection) override;
    HRESULT GetNumChannels(LONG* count) override;
    HRESULT GetNumChannelsInUse(LONG* count) override;
    HRESULT SetNumChannelsInUse(LONG count) override;
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT GetDravex(IUnknown** unit) override;
    HRESULT SetTimeFormat(LONG flags) override;
    HRESULT GetTimeFormat(LONG* flags) override;
    HRESULT FormatPositionTime(ULONG position, ULONG flags, LONG format, IAutoKelString** text) override;
    HRESULT GetMemData(IKymarData2** data) override;
    HRESULT GetChannelName(LONG channel, IAutoKelString** name) override;
    HRESULT GetChannelColourValue(LONG channel, LONG* reserved, LONG* value) override;
    HRESULT GetChannelColour(LONG channel, ULONG* colour) override;
    HRESULT GetChannelDisplayValue(LONG channel, LONG* value) override;
    HRESULT GetUnitSettings(IUnknown** settings) override;
    HRESULT GetMacroLibrary(MacroStore** library) override;
    HRESULT PlayMacro(IAutoKelString* pathAndName, LONG flags) override;
    HRESULT AddComment(LONG channel, ULONG position, IAutoKelString* text, TQuonId kind) override;
    HRESULT PlaceMarker(LONG channel, ULONG position) override;
    HRESULT GetMarker(LONG* channel, ULONG* position) override;
    HRESULT Sample(double seconds) override;
    HRESULT StopSampling() override;
    HRESULT SetChannelName(LONG channel, IAutoKelString* name) override;
    HRESULT DeleteComment(IKymarComment* comment) override;
    HRESULT AutoScale(LONG channel) override;
    HRESULT AddComments(LONG count, IKymarComment** comments) override;
    HRESULT DeleteComments(LONG count, IKymarComment** comments) override;
    HRESULT GetSettingsText(IAutoKelString** text) override;
    HRESULT GetChannelSettingsText(LONG channel, IAutoKelString** text) override;
    HRESULT GetSettingsXML(IAutoKelString** xml) override;
    HRESULT GetChannelSettingsXML(LONG channel, IAutoKelString** xml) override;
    HRESULT GetPrintStampText(IAutoKelString** text) override;
    HRESULT NotifyDataChanged(LONG ignored) override;
    HRESULT GetStimulator(IUnknown** stimulator) override;
    HRESULT GetPulseStimulator(IUnknown** stimulator) override;
    HRESULT GetStepStimulator(IUnknown** stimulator) override;
    HRESULT Copy(IUnknown* view) override;
    HRESULT Cut(IUnknown* view) override;
    HRESULT Paste(VARIANT_BOOL insert) override;
    HRESULT Clear() override;
    // The undo history's Clear(flag) beside the automation face's Clear().
    using Executor::Clear;
    HRESULT SetSaveOnClose(VARIANT_BOOL save) override;
    HRESULT GetSaveOnClose(VARIANT_BOOL* save) override;
    HRESULT SetCommentText(LONG ignored, IKymarComment* comment, IAutoKelString* text) override;
    HRESULT SetUserUnits(LONG context, LONG mode, LONG channel, IUnknown* conversion) override;
    HRESULT AddCommentEx(ULONG flags, LONG channel, ULONG position, IAutoKelString* text, TQuonId kind,
                         LONG extra) override;
    HRESULT AppendFile(IAutoKelString* path) override;
    HRESULT UsesTrigger(VARIANT_BOOL* uses) override;

    // IDocWrapperAccess
    HRESULT GetDocumentWrapper(IUnknown** wrapper) override;

    // IDocument: what is not answered here is the framework document's.
    HRESULT GetDocumentClass(IDocumentClass** documentClass) override;
    HRESULT GetOwnerValue(IUnknown** value) override;
    HRESULT GetOwner(IUnknown** owner) override;
    HRESULT GetParent(IDocument** parent) override;
    HRESULT GetRoot(IDocument** root) override;
    HRESULT IsModified(VARIANT_BOOL* modified) override;
    HRESULT SetModified(VARIANT_BOOL modified) override;
    HRESULT DocumentSlot10() override { return E_NOTIMPL; }
    // Brings the document's view of the class to the front.
    HRESULT DocumentSlot11(ULONG viewClassId) override;
    HRESULT DocumentSlot12() override { return E_NOTIMPL; }
    HRESULT MayViewClose(IDocView2* view, VARIANT_BOOL* mayClose) override;
    HRESULT AddView(IDocView2* view) override;
    HRESULT RemoveView(IDocView2* view) override;
    HRESULT EnumChildDocuments(IEnumDocuments** documents) override;
    HRESULT EnumViews(IEnumViews** views) override;
    HRESULT HasView(TQuonId viewClassId, VARIANT_BOOL* found) override;
    HRESULT FindView(TQuonId viewClassId, IDocView2** view) override;
    HRESULT Close() override;
    HRESULT SetActiveView(IDocView2* view) override;
    HRESULT GetViewCount(ULONG* count) override;
    HRESULT DocumentSlot23() override { return E_NOTIMPL; }
    HRESULT UpdateDocument() override;
    // The Data Pad for its class id; the framework document's view of any other class.
    HRESULT FindChildDocument(TQuonId classId, ULONG flags, IDocument** child) override;
    HRESULT GetClassId(TQuonId* classId) override;
    HRESULT GetActiveView(IDocView2** view) override;

    // IMessageInterceptor
    HRESULT AddMessageHook(IMessageHook* hook) override;
    HRESULT RemoveMessageHook(IMessageHook* hook) override;

    // IDocFormatInfo
    HRESULT GetFormatClassId(TQuonId* classId) override;
    HRESULT GetFormatProvider(IStorageProvider** provider) override;
    HRESULT GetLockBytes(ILockBytes** lockBytes) override;

    // IFileDocumentInfo
    HRESULT GetPath(IAutoKelString** path) override;
    HRESULT GetOpenPath(IAutoKelString** path) override;
    HRESULT GetTitle(IAutoKelString** title) override;

    // ICustomDocument2
    HRESULT GetTitle(BSTR* title) override;
    HRESULT CustomDocumentSlot4() override { return E_NOTIMPL; }
    // Closes the framework side: children, hooks, views' observers, the unit.
    HRESULT CustomDocumentSlot5() override;
    HRESULT CustomDocumentSlot6() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot7() override { return E_NOTIMPL; }
    // The own undo history.
    HRESULT GetInnerInterface(IUnknown** inner) override;

    // IFileDocument
    HRESULT GetFileName(BSTR* name) override;
    HRESULT SetUntitledNumber(ULONG) override { return E_NOTIMPL; }
    // Saving goes through the document manager, without its dialogs.
    HRESULT Save();
    // Saves the document (kind 1) or its selection (kind 2) in the descriptor's file type,
    // the data file without one; flags bit 31: without the writer's dialogs.
    HRESULT SaveAs(const Kel::String& path, int32_t kind, ULONG flags, IDocFileDescr* descriptor);
    // Saves a copy under a name made from the path and the copy flags, as a recorded save
    // does: a running number counted per document, the time, the date.
    void SaveCopy(const Kel::String& path, TQuonId formatId, ULONG flags);

    // IQuonCommandHandler: the active view first, then the document's user interface.
    HRESULT DoCommand(TQuonId commandId) override;
    HRESULT EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler) override;

    // The message path: hooks, the settings, the macro recorder, the document, the unit.
    HRESULT DispatchKelMessage(IMessage* message) override;

    // DocumentDataInfo
    IUnknown* Identity() override;
    KymarMemData* Recording() override { return m_recording; }
    Marker& DataMarker() override { return m_marker; }
    Executor& UndoHistory() override { return *this; }
    IDocument* DocumentFace() override { return static_cast<IDocument*>(this); }
    IMessageHandler* HandlerFace() override { return static_cast<IMessageHandler*>(this); }
    QuonMessageSender& OwnSender() override { return *this; }
    ISubject* DocumentSubject() override { return InnerSubject(); }
    HRESULT RaiseEvent(TQuonId eventId, void* data) override { return NotifyDocumentObservers(eventId, data); }
    IAutoKymarSelection* Selection() override { return m_selection.get(); }
    void RestoreSelection() override;
    void ClearSelectionHistory() override;

    // KymarWindowEditing: the recording window's edit commands.
    bool CanPrint() override;
    using Executor::CanRedo;
    using Executor::CanUndo;
    bool CanUndo() override { return CanUndoNow(); }
    bool CanRedo() override { return CanRedoNow(); }
    Kel::String UndoText() override { return Executor::UndoText(); }
    Kel::String RedoText() override { return Executor::RedoText(); }
    HRESULT CutSelection(IUnknown* view) override { return Cut(view); }
    HRESULT CopySelection(IUnknown* view) override { return Copy(view); }
    HRESULT PasteAtSelection() override { return Paste(VARIANT_TRUE); }
    HRESULT PasteAtEnd() override { return Paste(VARIANT_FALSE); }
    HRESULT ClearDataSelection(IAutoKymarSelection* selection) override;
    HRESULT ClearChannel(int32_t channel) override;
    void CreateViews(uint32_t flags) override;
    IPersistStorageDocument* FrameworkPersistence() override { return m_persistence; }
    void CloseAndClear() override;

    // KymarViewDocument
    IAutoKymarSelection* GetDocumentSelection() override { return m_selection.get(); }
    KymarMemData* GetMemData() override { return m_recording; }
    ISettingsRegistrar* GetSettingsRegistrar() override;
    // The unit's object of the document's settings.
    IUnknown* GetTorvelUI() override { return m_unit.get(); }

    // KymarMemDataOuter
    // Not the identity: the recording hands this what it does not answer itself.
    IUnknown* OuterUnknown() override { return static_cast<IAutoKymarDoc*>(this); }
    void CommentsAdded(int32_t count, IKymarComment** comments) override;
    void CommentsChanged() override;
    void CommentBatch(int32_t begin, int32_t argument) override;
    void FirstSegmentAdded() override;
    HRESULT ChannelName(int32_t channel, IAutoKelString** name) override;

    // Executor
    void OnActionPerformed(bool changed, IAction* action, int step, HRESULT result,
                           const Kel::String& errorText) override;
    void OnModified(bool modified) override;
    void OnHistoryCleared() override;

    DKymarDocument* Document() const { return m_document; }
    // The recording document behind a face of a data object; null for any other object and
    // for a data object of the document class (its document is its own).
    static DKymarDocument* DocumentOf(IUnknown* object);
    OnlineDataSelector* Selector() const { return m_selector.get(); }
    Kymar::SelectionHistory& History() { return *m_selectionHistory; }
    // The document as copying and pasting see it.
    ClipboardDocument& Clipboard() { return m_clipboard; }

    // The document as its automation object sees it: a face of its own, as its operations
    // share names with the data object's faces.
    class AutomationFace final : public Kel::AutomationDocument {
    public:
        explicit AutomationFace(DocDataInfo& owner) : m_owner(owner) {}
        DocDataInfo& Owner() { return m_owner; }

        void AttachWrapper(IUnknown* wrapper) override;
        HRESULT GetTitle(BSTR* title) override { return m_owner.GetTitle(title); }
        HRESULT GetPath(BSTR* path) override;
        bool IsDirty() override;
        // Brings the document's recording window to the front.
        HRESULT Activate() override;
        void SetDiscarded() override;
        HRESULT Print(bool suppressDialog) override;
        HRESULT Save() override { return m_owner.Save(); }
        std::vector<Kel::SaveFormat> SaveFormats() override;
        HRESULT SaveAs(const Kel::String& path, int32_t kind, uint32_t flags, const Kel::SaveFormat* format) override;
        HRESULT AddComment(int32_t channel, int32_t position, const Kel::String& text) override;
        HRESULT PlayMacro(const Kel::String& macro, int32_t flags) override;
        HRESULT Sample(double seconds) override { return m_owner.Sample(seconds); }
        HRESULT StopSampling() override { return m_owner.StopSampling(); }
        bool IsSampling() override { return m_owner.IsSampling(); }
        HRESULT AddToDataPad() override;
        HRESULT SendDocumentMessage(IMessage* message) override;
        KymarMemData& Recording() override { return *m_owner.m_recording; }
        int32_t NumChannels() override;
        int32_t NumChannelsInUse() override;
        HRESULT GetSelection(IAutoKymarSelection** selection) override { return m_owner.GetSelection(selection); }
        bool AppendFile(const Kel::String& path) override;
        HRESULT LoadSettingsFromFile(const Kel::String& path) override;
        HRESULT SetChannelName(int32_t channel, const Kel::String& name) override;
        HRESULT AddCommentAtSelection(const Kel::String& comment, int32_t channel) override;
        bool HasDataPad() override;
        Kel::DataPadFace* DataPad(bool make) override;
        ClipboardDocument& Clipboard() override { return m_owner.m_clipboard; }
        IUnknown* RecordingWindowView() override { return m_owner.m_clipboard.RecordingWindowView(); }

    private:
        DocDataInfo& m_owner;
    };
    AutomationFace& Automation() { return m_automation; }
    size_t HookCount() const { return m_hooks.size(); }

    // The message handlers of the event table.
    HRESULT ApplySelectionMessage(IMessage* message);
    // A channel's calculation, made by its class over the recording, or removed.
    HRESULT ApplyChannelCalculation(IMessage* message);
    HRESULT OnSelectionBack();
    HRESULT OnSelectionForward();
    void OnSelectionChanged();
    HRESULT OnSaveCopy(IAutoKelString* path, ULONG formatId, ULONG flags);

private:
    // A face of its own: its operations share names with the data object's faces.
    class ClipboardFace final : public ClipboardDocument {
    public:
        explicit ClipboardFace(DocDataInfo& owner) : m_owner(owner) {}
        KymarMemData& Recording() override { return *m_owner.m_recording; }
        IAutoKymarSelection* Selection() override { return m_owner.m_selection.get(); }
        void FillChannelArrays(IUnknown* view, IAutoKymarSelection* selection, ChannelArrays& arrays,
                               uint32_t& start, uint32_t& end) override;
        IUnknown* RecordingWindowView() override;
        KymarDisplayInfo DisplayInfo() override;
        std::vector<Kel::String> HardwareChannelNames() override;
        int32_t ChannelsInUse() override;
        HRESULT GetMoniker(IMoniker** moniker) override;
        void RenewMonikerRegistration() override;
        ISubject* Subject() override { return m_owner.InnerSubject(); }
        HWND MainWindow() override;
        bool IsSampling() override { return m_owner.IsSampling(); }
        HRESULT RunPasteData(IStorage* storage, bool insert) override;

    private:
        DocDataInfo& m_owner;
    };

    DocDataInfo(DKymarDocument* document, IUnknown* ownerSubject, bool bare);
    ~DocDataInfo() override;

    DocumentUnit* Unit() const;
    IUnknown* UnitObject() const;
    template <typename I>
    Kel::COMPtr<I> UnitFace() const;
    // Runs the action through the undo history; E_FAIL when the editing layer makes none.
    HRESULT RunAction(const ActionRequest& request);
    // A comment edit or deletion, as a message of the document when it can name its comments.
    HRESULT RunCommentEdit(const ActionRequest& request);
    bool IsReadOnly() const;
    void MarkModified();
    bool HasSelectedRange();
    bool IsSampling() const;
    // A valid end position, or the end of the data for 0xFFFFFFFF.
    bool CommentPositionValid(ULONG position) const;
    // The tick a comment at the position goes on.
    uint32_t CommentPosition(ULONG position) const;
    void ReleaseHooks();
    HRESULT FormatRelativeToMarker(Kel::WOStream& out, ULONG position, ULONG flags);
    SaveNotifications SaveEvents(IDocFileDescr* descriptor);

    int32_t m_saveCopyCounter = 0;
    DKymarDocument* m_document; // not counted; null once the framework document closed
    std::unique_ptr<DKymarDocument> m_ownDocument; // the bare object's
    KymarMemData* m_recording = nullptr; // its own count, one, held until the end
    Marker m_marker;
    Kel::COMPtr<SettingsChildDoc> m_settings;
    Kel::COMPtr<IUnknown> m_ownerSubject;
    Kel::COMPtr<IAutoKymarSelection> m_selection;
    Kel::COMPtr<IUnknown> m_unit;
    IDravexSettings* m_unitSettings = nullptr; // not counted
    IChannelDisplaySettings* m_channelDisplay = nullptr; // not counted
    std::unique_ptr<Kymar::SelectionHistory> m_selectionHistory; // aggregated: counts on this object
    std::vector<Kel::COMPtr<IMessageHook>> m_hooks;
    Kel::COMPtr<IQuonCommandHandler> m_userInterface;
    IPersistStorageDocument* m_persistence = nullptr; // not counted
    Kel::COMPtr<OnlineDataSelector> m_selector;
    Kel::String m_openPath;
    Kel::COMPtr<ISubject> m_selectionSubject;
    Kel::COMPtr<ISubject> m_macroPlayerSubject;
    bool m_destroying = false;
    ClipboardFace m_clipboard{*this};
    AutomationFace m_automation{*this};
};

// Makes every recording document's data object a DocDataInfo, and the document class's
// bare documents too.
void InstallDocDataInfo();

} // namespace Kymar
