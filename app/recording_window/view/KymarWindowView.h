#pragma once
// The recording window: the top pane, one row per channel (scale, a data pane in each of
// the two time-scale sections, parameters pane), the two sections with their time axes and
// scroll bars, the marker box and the sampling controls. It lays them out, paints the gaps
// between them, moves the separators the user drags and routes scrolling to its sections.
// While the unit samples it follows the recording as one of its on-line data sinks.
// KymarWindowCOMView is its framework view object, through which modules and the
// document's services read the window's channel display (IKymarView).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/data/interfaces/ICalculation.h"
#include "app/data/segments/Marker.h"
#include "app/documents/datainfo/KymarViewFace.h"
#include "app/documents/recording/WindowEditing.h"
#include "app/documents/settings/DisplayInfo.h"
#include "app/recording_window/panes/KymarWindowFace.h"
#include "app/recording_window/panes/PaneLayout.h"
#include "app/recording_window/view/KymarViewBase.h"
#include "app/recording_window/view/RecordingWatcher.h"
#include "app/shell/RecordingWindowFaces.h"
#include "framework/client/docview/DocumentClasses.h"

class MarkerWindow;
struct IKymarComment;
struct IUnitsConversion;

namespace Kymar {

struct CommentsEventData;
class KymarChannelPrintout;
class KymarWinTopPane;
class SamplingControlPane;
class TKymarChannel;

inline constexpr UINT kCmLineLeft = 16802;
inline constexpr UINT kCmLineRight = 16803;
inline constexpr UINT kCmPageLeft = 16804;
inline constexpr UINT kCmPageRight = 16805;
inline constexpr UINT kIdsViewName = 18408;
inline constexpr UINT kIdsProductName = 18414;
inline constexpr UINT kIdsCopyData = 9700;
inline constexpr UINT kIdsPrintSelection = 9702;
inline constexpr UINT kIdsPrintView = 9703;
inline constexpr UINT kIdsCutData = 9699;
inline constexpr UINT kIdsClearSelectionCommand = 9701;
inline constexpr UINT kIdsAskClearSelection = 18415;
inline constexpr UINT kIdsAskClearChannel = 18416;
// The window's commands.
inline constexpr TQuonId kCmGoToStart = 0x80150020;
inline constexpr TQuonId kCmGoToEnd = 0x80150021;
inline constexpr TQuonId kCmAutoScaleAll = 0x80170009;
inline constexpr TQuonId kCmPrintView = 0x80170000;
inline constexpr TQuonId kCmPrintPreview = 0x80170001;
inline constexpr TQuonId kCmUndo = 0x800E0000;
inline constexpr TQuonId kCmRedo = 0x800E0001;
inline constexpr TQuonId kCmCopyData = 0x80170004;
inline constexpr TQuonId kCmCutData = 0x80170003;
inline constexpr TQuonId kCmPaste = 0x80170005;
inline constexpr TQuonId kCmClear = 0x80170007;
inline constexpr TQuonId kCmSelectAll = 0x80170008;
inline constexpr TQuonId kCmPasteAtEnd = 0x80170006;
inline constexpr TQuonId kCmClearChannel = 0x8015000C;
inline constexpr TQuonId kCmAddCommentMenu = 0x8015001A;
// The view messages the window's commands send and answers.
inline constexpr TQuonId kMsgCutData = 0x80010007;
inline constexpr TQuonId kMsgCopyData = 0x80010008;
inline constexpr TQuonId kMsgPasteData = 0x80010009;
inline constexpr TQuonId kMsgClearData = 0x8001000A;
inline constexpr TQuonId kMsgSelectAll = 0x8001000E;
inline constexpr TQuonId kMsgGoToStart = 0x800C002C;
inline constexpr TQuonId kMsgGoToEnd = 0x800C002D;
inline constexpr TQuonId kMsgSetCompression1 = 0x800C0030;
inline constexpr TQuonId kMsgSetCompression0 = 0x800C0031;
inline constexpr TQuonId kMsgSetScroll1 = 0x800C002E;
inline constexpr TQuonId kMsgSetScroll0 = 0x800C002F;
inline constexpr TQuonId kMsgSectionSplit = 0x800C0032;
inline constexpr TQuonId kMsgChannelRows = 0x800C0033;
inline constexpr TQuonId kMsgAddCommentRequest = 0x800C002A;
inline constexpr ULONG kAddCommentRequestFlags = 0x400004;
inline constexpr TQuonId kMsgAutoScale = 0x800C0050;
inline constexpr TQuonId kMsgPasteAtEnd = 0x800C0020;
inline constexpr TQuonId kMsgClearChannel = 0x800C0058;
inline constexpr TQuonId kMsgGoToEvent = 0x800C0056;
inline constexpr TQuonId kMsgGoToFound = 0x800C0034;
inline constexpr TQuonId kMsgShowEvent = 0x800C005A;
// A torn-off read-out recorded as open or closed: its two window ids, then the open flag.
inline constexpr TQuonId kMsgReadoutWindow = 0x80010016;
// The add-comment dialog's choice goes to the document as one of these, channel and text.
inline constexpr TQuonId kMsgAddCommentAtSelection = 0x800C0004;
inline constexpr uint32_t kCommentPayload = 0x71;
// A read-out's torn-off twin opens this far above the pointer.
inline constexpr int kTwinAbovePointer = 10;
inline constexpr TQuonId kViewSettingsEvent = 0x80050006;
// View messages travel with this flag, so that macros record them.
inline constexpr ULONG kViewMessageFlag = 0x40;
// The document's events the window follows (KymarDocEventId).
inline constexpr uint16_t kDocSelectionChanged = 0;
inline constexpr uint16_t kDocMarkerChanged = 1;
inline constexpr uint16_t kDocDisplaySettingsChanged = 2;
inline constexpr uint16_t kDocReload = 4;
inline constexpr uint16_t kDocUnitSettings = 7;
inline constexpr uint16_t kDocDisplayOptions = 8;
inline constexpr uint16_t kDocCommentsAdded = 10;
inline constexpr uint16_t kDocLiveCommentsAdded = 25;
inline constexpr uint16_t kDocStructureChanged = 26;
inline constexpr uint16_t kDocCommentBatch = 30;
// The unit's events (the unit message family).
inline constexpr uint16_t kUnitStartFailed = 1;
inline constexpr uint16_t kUnitRecordMode = 2;
inline constexpr uint16_t kUnitChannelRange = 3;
inline constexpr uint16_t kUnitChannelCount = 4;
inline constexpr uint16_t kUnitChannelScaling = 5;
inline constexpr uint16_t kUnitChannelText = 7;
inline constexpr uint16_t kUnitRate = 8;
inline constexpr uint16_t kUnitChannelRangeReset = 11;
inline constexpr uint16_t kUnitTitleText = 12;
inline constexpr uint16_t kUnitTitle = 13;
// From this many comments at once the window reloads instead of drawing each.
inline constexpr int32_t kCommentsReloadCount = 100;
// The document's setting that allows printing the whole view without a selection.
inline constexpr TQuonId kPrintWholeViewSetting = 0x80130000;
// The document's print commands reach the window as these view messages.
inline constexpr TQuonId kMsgPrintView = 0x8001000B;
inline constexpr TQuonId kMsgPrintPreview = 0x8001000C;
inline constexpr uint16_t kMsgStartSampling = 47;
inline constexpr uint16_t kMsgStopSampling = 49;
inline constexpr uint16_t kMsgRecordMode = 50;
inline constexpr uint16_t kMsgStartSamplingOptions = 0x30;
inline constexpr int kParametersGap = 5;
inline constexpr int kRightColumn = 140;
inline constexpr int kSamplingPaneWidth = 128;
inline constexpr const char16_t* kAcceleratorName = u"KymarWndAccels";
// The need of a channel the window does not show.
inline constexpr int32_t kChannelNotNeeded = static_cast<int32_t>(0x80000000u);
inline constexpr int32_t kWindowSinkPriority = 100;
// Value-display pacing while sampling, in milliseconds of the tick count.
inline constexpr int32_t kIdleValueRefresh = 250;
inline constexpr int32_t kTicksValueRefreshPause = 750;

// The clipboard holds recording data: it answers for "KymarData" as a storage.
bool ClipboardHoldsRecordingData();

} // namespace Kymar

// What a message that asks the window to show an event carries: the event (a comment of the
// recording, with a reference) and a flag word, whose bits 31, 30 and 29 ask to bring the
// window to the front, to scroll to the event and to highlight it.
struct IKymarEventMessage : IUnknown {
    static constexpr IID iid = MakeGuid("FB92FE2E-0523-4B26-9EAF-F18F3B304B40");
    virtual HRESULT GetEvent(IKymarComment** event, uint32_t* flags) = 0;
};

namespace Kymar {

class KymarWindowView : public IOnLineDataSink,
                        public KymarViewBase,
                        public KymarWindowFace,
                        public MarkerBoxHolder,
                        private RecordingChangeListener {
    QUON_DECLARE_EVENT_TABLE()
public:
    // The millisecond tick count the value displays are paced by (GetTickCount by default).
    using TickSource = std::function<uint32_t()>;

    // The framework view object's window: made in the parent, for the document's view.
    KymarWindowView(TWindow* parent, IDocument* document, IDocView2* docView, TModule* module = nullptr);
    ~KymarWindowView() override;

    std::u16string GetClassName() const override { return u"KymarViewClass"; }
    Kel::String GetCopyMenuText() override;
    Kel::String GetPrintMenuText() override;
    static const Kel::String& ViewName();

    // Layout.
    void LayoutPanes();
    void RedrawLayout(bool widen);
    void SetChannelCount(uint32_t count);
    bool Reload(bool clear);
    void BuildTitle();
    void UpdateTitle();
    const Kel::String& Title() const { return m_title; }

    int ScaleWidth() const { return m_scaleWidth; }
    int SectionsLeft() const { return m_sectionsLeft; }
    int SectionsWidth() const { return m_sectionsWidth; }
    int StripHeight() const { return m_stripHeight; }
    bool Section0Collapsed() const { return m_section0Collapsed; }
    bool Section1Collapsed() const { return m_section1Collapsed; }
    PaneLayout& RowLayout() { return m_rowLayout; }
    PaneLayout& SectionSplit() { return m_sectionSplit; }
    TKymarChannel* Row(int index) const;
    MarkerWindow* MarkerBox() const { return m_markerBox.get(); }
    SamplingControlPane* SamplingPane() const { return m_samplingPane.get(); }

    // Commands.
    void StartStop();
    bool CanStartStop();
    void ToggleRecordMode();
    bool CanToggleRecordMode();
    void ScrollCommand(int code);
    // The sampling shown: set by the recording's sampling start and stop.
    void SetSamplingShown(bool shown) { m_sampling = shown; }
    void SetValueDisplays(bool on);

    // Printing: the selection, or the whole recording without one. The printout is none
    // when nothing of it can be printed or no printing code is installed.
    std::unique_ptr<KymarChannelPrintout> CreatePrintout();
    // S_FALSE when nothing was printed (an empty recording, no printout, a cancelled
    // dialog); E_INVALIDARG when the document allows printing selections only and there is
    // none; E_NOTIMPL without printing code.
    HRESULT Print(bool noDialog);
    HRESULT PrintPreview();

    // IOnLineDataSink. The counts are inert: the window lives as long as its OWL window,
    // and it leaves the recording's sink list when it goes.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetSinkOptions(int32_t* option, VARIANT_BOOL* flag) override;
    HRESULT SamplingStarted() override;
    HRESULT RecordStarted(const TimeDate* start, uint32_t tickLow, uint32_t tickHigh, int32_t timeOriginTick,
                          VARIANT_BOOL recording) override;
    HRESULT BlocksAdded(IAllChan* segment) override;
    HRESULT DataAdded(int32_t ticks) override;
    HRESULT RecordEnded(uint32_t* changes) override;
    HRESULT SamplingStopped(VARIANT_BOOL changed) override;
    HRESULT Notify(uint32_t code, int32_t value) override;
    using KymarViewBase::Notify;
    HRESULT GetPriority(int32_t* priority) override;
    // kind matches when it is 2 with bit 0 of flags set, 1 with it clear.
    HRESULT GetChannelNeed(int32_t channel, int32_t flags, int32_t kind, int32_t* need) override;

    // The next value refresh is due from the source's current count, as at construction.
    void SetTickSource(TickSource ticks);
    // The newest value of every row's main data pane in its parameters pane.
    void RefreshChannelValues();
    void FocusCommentOrView();
    bool IsSampling() const { return m_sampling; }
    bool CommentsDeferred() const { return m_commentsDeferred; }
    int32_t PendingComments() const { return m_pendingComments; }
    bool IsRecordOpen() const { return m_recordOpen; }
    uint32_t NextValueRefresh() const { return m_nextValueRefresh; }
    // A channel of the recording changed: the window reloads once the change is made.
    bool ReloadPending() const { return m_reloadPending; }

    // IKymarView, for the framework view object.
    HRESULT GetVisibleRange(int32_t* start, int32_t* end);
    HRESULT ScrollToPosition(uint32_t start, uint32_t end);
    // Shows the range [start, end]: 0 brought into view (where it is not in view already),
    // 1 its middle at the centre, 2 its start at the left edge, 3 its end at the right edge.
    // S_FALSE when no section can scroll.
    HRESULT ShowRange(uint32_t start, uint32_t end, int placement);
    HRESULT GetTicksPerPixel(double* ticksPerPixel);
    HRESULT GetChannelDisplay(int32_t channel, KymarChannelDisplay* display);

    // KymarWindowFace
    TWindow* Window() override { return this; }
    KymarWindowDocument& WindowDocument() override { return *m_windowDocument; }
    KymarMemData* Recording() override { return GetMemData(); }
    IAutoKymarSelection* CurrentSelection() override { return GetDocumentSelection(); }
    HRESULT SendToDocument(IMessage* message) override;
    HRESULT SendDataRecord(const MessageRecord& record, ULONG flags) override;
    HRESULT SendViewRecord(const MessageRecord& record, ULONG flags) override;
    std::array<ULONG, 2> ViewKey() override { return GetViewKey(); }
    int32_t ChannelCount() override { return static_cast<int32_t>(m_rows.size()); }
    TimeScalePane* Section(int index) override;
    KymarWinTopPane* TopPane() override { return m_topPane.get(); }
    TKymarChannelParametersPane* ParametersPane(int32_t channel) override;
    DragScaleControl* ChannelScale(int32_t channel) override;
    bool IsSamplingShown() override { return m_sampling; }
    bool CursorReadoutOn() override { return m_cursorInData; }
    bool IsInDataArea(const TPoint& clientPoint) override;
    void UpdateCursorDataShown(bool shown) override;
    bool PaintPending() override { return m_pendingPaints > 0; }
    void PaintDone() override;
    HRESULT ChannelAutoRange(int32_t channel, double range[2]) override;
    IMessageHandler* MessageHandler() override;
    QuonMessageSender& MessageSender() override { return *this; }
    IMessageHandler* DocumentHandler() override { return Target(); }
    Kel::COMPtr<ISubject> DocumentSubject() override { return Kel::Query<ISubject>(Document()); }
    IXMLSettings* ApplicationSettings() override;
    const ChannelReadoutMaker& ReadoutMaker() override { return m_readoutMaker; }
    ChannelCalcEntries* CalcEntries() override { return m_calcEntries.get(); }
    // MarkerBoxHolder
    MarkerWindow* GetMarkerWindow() override { return m_markerBox.get(); }

protected:
    void SetupWindow() override;
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvSize(UINT sizeType, const TSize& size) override;
    bool IdleAction(long idleCount) override;
    bool PreProcessMsg(MSG& msg) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT EvCommand(UINT id, HWND control, UINT notifyCode) override;
    void EvCommandEnable(TCommandEnabler& enabler) override;

private:
    class DefaultDocument;

    void MakeRow(int32_t channel);
    void MarkLastRow();
    TimeScalePane* ScrollingSection() const;
    void LButtonDown(const TPoint& point);
    void MouseMove(const TPoint& point);
    void LButtonUp(const TPoint& point);
    void LButtonDblClk(const TPoint& point);
    bool SetCursor(HWND window, UINT hitTest);
    bool MouseWheel(UINT keys, int delta, const TPoint& screenPoint);
    void SendLayoutProportions(bool sections);
    TRect WidenedUpdateRect(bool widen) const;
    TRect ChildRect(TWindow* window) const;
    bool NoMonitorMode();
    uint32_t Now() const;
    void ValueRefreshFromIdle();
    void OnRecordingChannelChanged(int32_t channel) override;
    long PrintMessage(IMessage* message);
    long PrintPreviewMessage(IMessage* message);

    // The event table's entries.
    bool DocumentSampling();
    bool CanPrintNow();
    bool RecordingEmpty();
    int32_t SelectedChannelCount();
    HRESULT SendViewCommand(TQuonId id);
    bool AskUser(const std::u16string& text);
    void CeGoToStartEnd(IQuonCommandEnabler* enabler);
    void CeAutoScale(IQuonCommandEnabler* enabler);
    void CePrintView(IQuonCommandEnabler* enabler);
    void CePrintPreview(IQuonCommandEnabler* enabler);
    void CeUndo(IQuonCommandEnabler* enabler);
    void CeRedo(IQuonCommandEnabler* enabler);
    void CeCopyData(IQuonCommandEnabler* enabler);
    void CeCutData(IQuonCommandEnabler* enabler);
    void CePaste(IQuonCommandEnabler* enabler);
    void CeClear(IQuonCommandEnabler* enabler);
    void CeSelectAll(IQuonCommandEnabler* enabler);
    void CePasteAtEnd(IQuonCommandEnabler* enabler);
    void CeClearChannel(IQuonCommandEnabler* enabler);
    void CeAddComment(IQuonCommandEnabler* enabler);
    void PasteAtEndCommand();
    void ClearCommand();
    void ClearChannelCommand();
    void AddCommentCommand();
    long CutMessage();
    long CopyMessage();
    long PasteMessage();
    long ClearMessage();
    long SelectAllMessage();
    long GoToStart();
    long GoToEnd();
    // The first section that can scroll goes to its start (SB_LEFT) or end (SB_RIGHT).
    void ScrollFirstScrollableSection(int code);
    long SetCompression1(double compression, uint32_t ctrl);
    long SetCompression0(double compression, uint32_t ctrl);
    long SetScroll1(int32_t position);
    long SetScroll0(int32_t position);
    long PositionSectionSplit(IMessage* message);
    long PositionChannelRows(IMessage* message);
    long AutoScale(int32_t channel);
    long PasteAtEndMessage();
    long ClearChannelMessage();
    long AddCommentDialog();
    long ShowPopup(uint32_t popup, uint32_t channel, uint32_t flag);
    // Both go to a packed data position: the comment there, else the position itself.
    void GoToEvent(uint32_t position, bool bringToFront, bool scrollTo, bool highlight);
    long GoToFound(IMessage* message);
    long GoToMessage(uint32_t position, uint32_t bringToFront, uint32_t scrollTo, uint32_t highlight);
    long ShowEventMessage(IMessage* message);
    void OnSelectionChanged();
    void OnMarkerChanged();
    void OnDisplaySettingsChanged();
    void ReloadEvent();
    void ApplyDisplayOptions();
    void OnCommentsAdded(const CommentsEventData* data);
    void OnLiveCommentsAdded(const CommentsEventData* data);
    void SetCommentBatch(int32_t flag, int32_t value);
    void OnStartFailed();
    void OnRecordModeChanged(int32_t record);
    void OnChannelRangeChanged(int32_t channel);
    void OnChannelCountChanged(int32_t count);
    void OnChannelScalingChanged(int32_t channel, IUnitsConversion* scaling);
    void OnChannelTextChanged(int32_t channel);
    void OnRateChanged(double secondsPerTick);
    void OnChannelRangeReset(int32_t channel);
    void OnTitleChanged();
    void ApplyStoredViewSettings();
    void DrawComments(const CommentsEventData& data);

    std::unique_ptr<DefaultDocument> m_ownDocument;
    KymarWindowDocument* m_windowDocument = nullptr;
    KymarWindowEditing* m_editing = nullptr; // not counted: the document outlives its windows
    Marker m_ownMarker;
    std::unique_ptr<TimeScalePane> m_section0;
    std::unique_ptr<TimeScalePane> m_section1;
    std::vector<std::unique_ptr<TKymarChannel>> m_rows;
    std::unique_ptr<MarkerWindow> m_markerBox;
    std::unique_ptr<SamplingControlPane> m_samplingPane;
    std::unique_ptr<KymarWinTopPane> m_topPane;
    PaneLayout m_rowLayout;
    PaneLayout m_sectionSplit;
    ChannelReadoutMaker m_readoutMaker;
    std::unique_ptr<ChannelCalcEntries> m_calcEntries;
    Kel::String m_title;
    int m_scaleWidth = 0;
    int m_sectionsLeft = 5;
    int m_sectionsWidth = 0;
    int m_stripHeight = 0;
    int m_pendingPaints = 0;
    bool m_section1Collapsed = true;
    bool m_section0Collapsed = false;
    bool m_wasSection1Collapsed = true;
    bool m_wasSection0Collapsed = false;
    bool m_settingUp = false;
    bool m_sampling = false;
    bool m_recordOpen = false;
    bool m_cursorInData = true;
    TickSource m_ticks;
    uint32_t m_nextValueRefresh = 0;
    bool m_splitDragged = false;
    bool m_commentsDeferred = false;
    int32_t m_pendingComments = 0;
    bool m_reloadPending = false;
};

// The window's framework view object: it makes the window in the frame it is given and
// answers IKymarView for it.
class KymarWindowCOMView : public QuonOwlDocView<KymarWindowView>, public IKymarView {
public:
    using QuonOwlDocView<KymarWindowView>::QuonOwlDocView;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return DocWindowViewBase::AddRef(); }
    ULONG Release() override { return DocWindowViewBase::Release(); }
    // The window's title; the view's name before the window is made.
    HRESULT GetViewName(BSTR* name) override;

    HRESULT GetVisibleRange(int32_t* start, int32_t* end) override;
    HRESULT ScrollToPosition(uint32_t start, uint32_t end) override;
    HRESULT GetTicksPerPixel(double* ticksPerPixel) override;
    HRESULT GetChannelCount(int32_t reserved, int32_t* count) override;
    HRESULT GetChannelDisplay(int32_t reserved, int32_t channel, KymarChannelDisplay* display) override;

    KymarWindowView* Window() const { return dynamic_cast<KymarWindowView*>(ViewWindow()); }
};

} // namespace Kymar
