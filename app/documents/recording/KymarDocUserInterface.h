#pragma once
// The recording document's menu and toolbar commands as messages: each command is turned
// into a framework message sent down the document's message path, so that the macro
// recorder records it and the player replays it, and dialogs, automation and modules can
// issue the same operations as the menus. The data object asks this object only for
// commands that its active view does not handle.
#include <cstdint>

#include "app/documents/settings/DocumentCommandIds.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/client/handlers/EventHandlers.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/client/messages/MacroMessages.h"
#include "platform/ui/commdlg/FileDialogs.h"

struct ISettingsRegistrar;

namespace Kymar {

class DKymarDocument;
class DocumentDataInfo;

// Window ids of the document's windows.
namespace DocWindowIds {
inline constexpr ULONG kStimulator = 0x800D0000;
inline constexpr ULONG kStimulatorPanel = 0x800D0002;
inline constexpr ULONG kDvm = 0x800D0003;
inline constexpr ULONG kDataPad = 0x800D0005;
inline constexpr ULONG kTrigger = 0x800D0006;
inline constexpr ULONG kDvmTime = 0x800D0007;
inline constexpr ULONG kDvmDate = 0x800D0008;
inline constexpr ULONG kSetSelection = 0x800D0009;
} // namespace DocWindowIds

// The message that opens, closes and stores a document window: window id, index, open.
inline constexpr TQuonId kWindowMessageId = 0x80010016;
// Its flags from a command: stored in the settings, not marking the document modified.
inline constexpr ULONG kStoredWindowFlags = 0x100020;
// The menu item highlighted while Add to Data Pad runs, and for how long.
inline constexpr UINT kAddToDataPadMenuItem = 12802;
inline constexpr UINT kAddToDataPadHighlightMs = 200;

// The active-document and active-Data-Pad message ids: (family << 16) | number.
TQuonId ActiveDocMessageId(uint16_t number);
TQuonId ActiveDataPadMessageId(uint16_t number);
// The view class ids of the document's views.
TQuonId KymarWindowViewClassId();
TQuonId ZoomViewClassId();
TQuonId CommentsViewClassId();
TQuonId DataPadViewClassId();

// What the command handling reads of the acquisition unit object of a document.
struct UnitCommandState {
    // The unit can be used by this document.
    bool available = false;
    // This document's unit samples.
    bool sampling = false;
    // The unit proxy samples (the Default Settings rule).
    bool proxySampling = false;
    bool externalTrigger = false;
    bool canZeroInputs = false;
    bool canDcRestoreInputs = false;
    bool stimulatorOption = false;
    bool isolatedStimulator = false;
    bool stimulatorOutput = false;
};

// The dialogs, the macro recorder and player and the acquisition layer as the commands see
// them. Each subsystem installs its part; the defaults answer as a program without it: no
// unit, no macros, every dialog cancelled.
class DocUserInterfaceServices {
public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;

    virtual UnitCommandState UnitState(IUnknown* unit);
    virtual Kel::String UnitMenuText(IUnknown* unit, TQuonId commandId);

    virtual bool IsMacroPlayerIdle();
    // Adds the block to the macro being recorded and makes it the open container.
    virtual void BeginMacroBlock(IMessage* block);
    // Closes the innermost open block.
    virtual void EndMacroBlock();
    // The document's macro controller.
    virtual void StartMacroRecording(DKymarDocument& document);
    virtual void StopMacroRecording(DKymarDocument& document, HWND owner);
    virtual void DeleteMacros(DKymarDocument& document, HWND owner);
    // The application's indicator that a macro is being recorded.
    virtual bool RecordingIndicator();
    virtual void SetRecordingIndicator(bool on);

    virtual void RunControlsDialog(HWND owner, ISettingsRegistrar* registrar);
    virtual int RunStartSamplingDialog(HWND owner, KelDravex::MacroStartSamplingData& data);
    virtual int RunRepeatMacroDialog(HWND owner, ULONG& count);
    virtual int RunMacroMessageDialog(HWND owner, Kel::String& text, ULONG& icon, bool& withCancel);
    virtual int RunRepeatSelectEveryDialog(HWND owner, IUnknown* dataInfo, RepeatSelectData& data);
    virtual int RunMacroWaitDialog(HWND owner, MacroWaitData& data);
    virtual int RunOpenFileDialog(HWND owner, TOpenSaveDialog::TData& data);

    virtual void SaveSelection(DKymarDocument& document);
    // Whether the program carries the command's work out at all. The defaults answer as a
    // program without the Data Pad, macros, find, set selection, the comments and zoom
    // windows, the meters, the acquisition settings and the host's preference dialogs, and
    // without saving a selection or appending: those commands are greyed, not left to do
    // nothing.
    virtual bool Offers(TQuonId commandId);
    // The stored find settings exist and hold a find criterion.
    virtual bool HasFindCriterion(DKymarDocument& document);
    virtual void HighlightMenuItem(HWND window, UINT item, bool on);

protected:
    ~DocUserInterfaceServices() = default;
};

DocUserInterfaceServices& UserInterfaceServices();
// Installs services (null restores the defaults); returns the previous ones.
DocUserInterfaceServices* SetUserInterfaceServices(DocUserInterfaceServices* services);

class KymarDocUserInterface final : public QuonEventHandlerT<1> {
    QUON_DECLARE_EVENT_TABLE()

public:
    // With one reference; the messages go to the data object's handler, not counted.
    static Kel::COMPtr<IQuonCommandHandler> Create(DKymarDocument& document, DocumentDataInfo& dataInfo, IUnknown* unit);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG Release() override;

    // A command whose work the program does not carry out is disabled whatever its own rule.
    HRESULT EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler) override;
    HRESULT DoCommand(TQuonId commandId) override;

    // A timer callback of the window layer ends the Add to Data Pad highlight.
    void EndHighlight();
    bool HighlightPending() const { return m_highlightTimer != 0; }

private:
    KymarDocUserInterface(DKymarDocument& document, DocumentDataInfo& dataInfo, IUnknown* unit);
    ~KymarDocUserInterface() override;

    UnitCommandState Unit() const;
    bool DocumentRecordsMacro() const;
    HWND MainWindow() const;
    void SendData(TQuonId id, ULONG flags);
    void SendDataValue(TQuonId id, int32_t value, ULONG flags);
    void SendView(TQuonId id, ULONG flags);
    void SendViewValue(TQuonId id, int32_t value, ULONG flags);
    void SendWindow(ULONG windowId, ULONG index, ULONG flags);
    void SendActiveDoc(uint16_t number, ULONG flags);
    void SendIdMsg(TQuonId id, ULONG flags);
    void SendObject(IMessage* message);
    void BeginFactoryBlock(TQuonId id);
    void CommandsChanged();

    // Commands.
    void OnAppend() { SendData(0x800C0059, 0); }
    void OnImportMacros() { SendData(0x800C005E, 0); }
    void OnSaveSelection();
    void OnPrint() { SendView(0x8001000B, 0); }
    void OnPrintPreview() { SendView(0x8001000C, 0); }
    void OnPageSetup() { SendView(0x8001000D, 0); }
    void OnUndo() { SendIdMsg(0x800C001E, 0); }
    void OnRedo() { SendIdMsg(0x800C001F, 0); }
    void OnControls();
    void OnMenuPreferences() { SendIdMsg(0x800C0018, 4); }
    void OnCursorPreferences() { SendIdMsg(0x800C0016, 4); }
    void OnExternalTrigger() { SendActiveDoc(0x3D, 0x400004); }
    void OnDefaultSettings() { SendIdMsg(0x800C002B, 4); }
    void OnCut() { SendView(0x80010007, 0); }
    void OnCopy() { SendView(0x80010008, 0); }
    void OnPaste() { SendView(0x80010009, 0); }
    void OnClear() { SendView(0x8001000A, 0); }
    void OnSelectAll() { SendView(0x8001000E, 0); }
    void OnDisplaySettings() { SendIdMsg(0x800C0014, 4); }
    void OnChannelSettings() { SendActiveDoc(0x35, 0x400004); }
    void OnTimedAddToDataPad() { SendIdMsg(0x800C0052, 0x400004); }
    void OnTrigger();
    void OnStimulator();
    void OnStimulatorPanel() { SendWindow(DocWindowIds::kStimulatorPanel, 0, 0x100024); }
    void OnSelectUnit() { SendActiveDoc(0x3C, 0x400004); }
    void OnZeroAllInputs();
    void OnDcRestoreAllInputs();
    void OnAddToDataPad();
    void OnMultipleAdd() { SendIdMsg(0x800C0057, 4); }
    void OnMarker(TQuonId commandId);
    void OnSetSelection() { SendWindow(DocWindowIds::kSetSelection, 0, 0x100024); }
    void OnFind() { SendIdMsg(0x800C0043, 0x400004); }
    void OnFindNext() { SendIdMsg(0x800C0029, 0); }
    void OnGoToStart() { SendData(0x800C002C, 0); }
    void OnGoToEnd() { SendData(0x800C002D, 0); }
    void OnDvm(TQuonId commandId);
    void OnIgnored(TQuonId) {}
    void OnDvmTime() { SendWindow(DocWindowIds::kDvmTime, 0, kStoredWindowFlags); }
    void OnDvmDate() { SendWindow(DocWindowIds::kDvmDate, 0, kStoredWindowFlags); }
    void OnAutoScale() { SendViewValue(0x800C0050, -1, 0); }
    void OnStartStop();
    void OnShowView(TQuonId commandId);
    void OnNewDataPadMiniwindow() { SendData(0x800C0042, 1); }
    void OnBeginRepeat();
    void OnEndRepeat();
    void OnMacroRecording();
    void OnStopSamplingStep() { SendActiveDoc(0x31, 0); }
    void OnMessageStep();
    void OnRepeatWhileInBlock() { BeginFactoryBlock(0x800C0025); }
    void OnRepeatSelectEvery();
    void OnRepeatSelectEachBlock() { BeginFactoryBlock(0x800C0026); }
    void OnPlaySound();
    void OnWaitStep();
    void OnWaitWhileSampling();
    void OnDeleteMacros();
    void OnRepeatWhileInSelection() { BeginFactoryBlock(0x800C005D); }

    // Enablers.
    void EnableWhenNoUnitSamples(IQuonCommandEnabler* enabler);
    void EnableSaveSelection(IQuonCommandEnabler* enabler);
    void EnableWithPrinter(IQuonCommandEnabler* enabler);
    void Disable(IQuonCommandEnabler* enabler);
    void EnableExternalTrigger(IQuonCommandEnabler* enabler);
    void EnableDefaultSettings(IQuonCommandEnabler* enabler);
    void EnableWhenPlayerIdle(IQuonCommandEnabler* enabler);
    void EnableWhenUnitAvailable(IQuonCommandEnabler* enabler);
    void EnableStimulator(IQuonCommandEnabler* enabler);
    void EnableStimulatorPanel(IQuonCommandEnabler* enabler);
    void EnableSelectUnit(IQuonCommandEnabler* enabler);
    void EnableZeroAllInputs(IQuonCommandEnabler* enabler);
    void EnableDcRestoreAllInputs(IQuonCommandEnabler* enabler);
    void EnableSelectionOrRecording(IQuonCommandEnabler* enabler);
    void EnableMultipleAdd(IQuonCommandEnabler* enabler);
    void EnableAlways(IQuonCommandEnabler* enabler);
    void EnableWithSegments(IQuonCommandEnabler* enabler);
    void EnableFindNext(IQuonCommandEnabler* enabler);
    void EnableStartStop(IQuonCommandEnabler* enabler);
    void EnableWhenDocumentRecords(IQuonCommandEnabler* enabler);
    void EnableMacroRecording(IQuonCommandEnabler* enabler);

    int32_t m_refs = 0;
    DKymarDocument& m_document;
    DocumentDataInfo& m_dataInfo;
    IUnknown* m_unit; // the data object holds it
    UINT_PTR m_highlightTimer = 0;
    HWND m_highlightWindow = nullptr;
    Kel::COMPtr<IMessageClass> m_blockFactory;
};

} // namespace Kymar
