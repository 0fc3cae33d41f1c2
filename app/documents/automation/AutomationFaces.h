#pragma once
// What the automation objects need of the rest of the program: the recording document with
// its data object, the document manager, the application, the Data Pad, and the selection's
// record-and-tick face. The document classes implement them; tests use small fakes.
#include <cstdint>
#include <vector>

#include "app/data/interfaces/IKymarData.h"
#include "app/data/recording/KymarMemData.h"
#include "app/documents/automation/KelKymarTypeLib.h"
#include "app/documents/clipboard/ClipboardDocument.h"
#include "base/moniker/DataPadRange.h"
#include "base/string/KelString.h"
#include "framework/client/messages/Selection.h"
#include "framework/interfaces/CalcSettingsInterfaces.h"
#include "framework/interfaces/QuonLib.h"
#include "platform/ui/Win.h"

namespace Kymar {
class DKymarDocument;
}

namespace Kel {

// The document selection's positions as (tick in the record, record).
struct IRecordDataSelection : IUnknown {
    static constexpr IID iid = MakeGuid("30720619-2F9C-4A61-AB1F-EBE679C9321F");
    virtual HRESULT GetRangeRecordTicks(RecordTick* start, RecordTick* end) = 0;
    virtual HRESULT SetRangeRecordTicks(const RecordTick* start, const RecordTick* end) = 0;
    virtual HRESULT IsRange(VARIANT_BOOL* range) = 0;
    virtual HRESULT IsPoint(VARIANT_BOOL* point) = 0;
    virtual HRESULT HasSelectedChannels(VARIANT_BOOL* any) = 0;
    virtual HRESULT GetChannelMask(ULONG* mask) = 0;
    virtual HRESULT GetSelectedChannelSpan(LONG* first, LONG* end) = 0;
    virtual HRESULT HasSelection(VARIANT_BOOL* any) = 0;
    virtual HRESULT IsChannelSelected(LONG channel, VARIANT_BOOL* selected) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT DeselectChannel(LONG channel) = 0;
    virtual HRESULT IsEqual(IRecordDataSelection* other, VARIANT_BOOL* equal) = 0;
    virtual HRESULT CopyFrom(IAutoKymarSelection* other) = 0;
    virtual HRESULT SelectChannel(LONG channel, const ChannelExtent* extent) = 0;
    virtual HRESULT SetAllChannelsRecordTicks(LONG count, const RecordTick* start, const RecordTick* end) = 0;

protected:
    ~IRecordDataSelection() = default;
};

// An automation object told that the last program that held it over the bus has gone.
struct IAutomationClientsLeft : IUnknown {
    static constexpr IID iid = MakeGuid("6E1B7A52-3C4D-4E8F-9A0B-2D5C7E9F1A34");
    virtual void ClientsLeft() = 0;

protected:
    ~IAutomationClientsLeft() = default;
};

// One of the file formats a document saves in.
struct SaveFormat {
    Kel::String extension; // without the dot
    uint32_t flags = 0;    // bit 3: saving the whole document asks for its options
    int32_t id = 0;
};

// A document's Data Pad; columns count from 0.
class DataPadFace {
public:
    virtual ~DataPadFace() = default;
    virtual HRESULT RecalculateColumn(int32_t column) = 0;
    // The value in the column's top row as a text and a number: S_FALSE when it is a text.
    virtual HRESULT TopValue(int32_t column, Kel::String& text, double& number) = 0;
    virtual HRESULT ColumnFunctionName(int32_t column, Kel::String& name) = 0;
    virtual HRESULT ColumnUnit(int32_t column, Kel::String& unit) = 0;
    virtual HRESULT ColumnChannel(int32_t column, int32_t& channel) = 0;
    // The data object of the cells.
    virtual HRESULT RangeDataObject(const DataPadRange& range, REFIID riid, void** object) = 0;
};

// A recording document with its data object.
class AutomationDocument {
public:
    virtual ~AutomationDocument() = default;

    // The document holds the wrapper and binds it (through IKymarDocumentBinding) to itself.
    virtual void AttachWrapper(IUnknown* wrapper) = 0;
    virtual HRESULT GetTitle(BSTR* title) = 0;
    virtual HRESULT GetPath(BSTR* path) = 0;
    virtual bool IsDirty() = 0;
    virtual HRESULT Activate() = 0;
    virtual void SetDiscarded() = 0;
    // E_FAIL without a recording window.
    virtual HRESULT Print(bool suppressDialog) = 0;
    virtual HRESULT Save() = 0;
    virtual std::vector<SaveFormat> SaveFormats() = 0;
    // kind 1: the whole document, 2: the selection; format null: none chosen.
    virtual HRESULT SaveAs(const Kel::String& path, int32_t kind, uint32_t flags, const SaveFormat* format) = 0;
    // Position -1 is the end of the data; channel -1 all channels.
    virtual HRESULT AddComment(int32_t channel, int32_t position, const Kel::String& text) = 0;
    virtual HRESULT PlayMacro(const Kel::String& macro, int32_t flags) = 0;
    // An undoable sampling run; 0 seconds: until stopped.
    virtual HRESULT Sample(double seconds) = 0;
    virtual HRESULT StopSampling() = 0;
    virtual bool IsSampling() = 0;
    // Sends the message that adds the selection to the Data Pad; its result.
    virtual HRESULT AddToDataPad() = 0;
    // Sends the message along the document's message path; its result.
    virtual HRESULT SendDocumentMessage(IMessage* message) = 0;
    virtual Kymar::KymarMemData& Recording() = 0;
    virtual int32_t NumChannels() = 0;
    virtual int32_t NumChannelsInUse() = 0;
    virtual HRESULT GetSelection(IAutoKymarSelection** selection) = 0;
    virtual bool AppendFile(const Kel::String& path) = 0;
    virtual HRESULT LoadSettingsFromFile(const Kel::String& path) = 0;
    virtual HRESULT SetChannelName(int32_t channel, const Kel::String& name) = 0;
    virtual HRESULT AddCommentAtSelection(const Kel::String& comment, int32_t channel) = 0;
    virtual bool HasDataPad() = 0;
    // The Data Pad, made quietly when there is none and make is set; null when there is none.
    virtual DataPadFace* DataPad(bool make) = 0;
    // What the live data objects of links read.
    virtual Kymar::ClipboardDocument& Clipboard() = 0;
    // The view of the recording window, or null (no reference).
    virtual IUnknown* RecordingWindowView() = 0;
};

// The application as automation sees it.
class AutomationApplication {
public:
    virtual ~AutomationApplication() = default;
    // The counted face through which the application is held.
    virtual IUnknown* CountedFace() = 0;
    // The application's automation object (no reference), or null.
    virtual IKelKymarApplication* AutomationObject() = 0;
    // Null when there is none.
    virtual HWND MainWindow() = 0;
    virtual bool IsVisible() = 0;
    // Processes the window messages that are waiting.
    virtual void PumpWaitingMessages() = 0;
    // The process's macro player: a block is on its stack; its last step failed.
    virtual bool MacroPlayerInBlock() = 0;
    virtual bool MacroPlayerStepFailed() = 0;
};

// The program's document manager.
class AutomationDocManager {
public:
    virtual ~AutomationDocManager() = default;
    // Null when there is no application.
    virtual AutomationApplication* Application() = 0;
    // A new recording document (the manager keeps it), or null.
    virtual AutomationDocument* CreateNewDocument(uint32_t flags) = 0;
    // The template for the path: true with its flags, false when none matches.
    virtual bool MatchTemplateByPath(const Kel::String& path, uint32_t& templateFlags) = 0;
    // A document of the path; null unless it is a recording document.
    virtual AutomationDocument* CreateDocument(const Kel::String& path, uint32_t flags) = 0;
    virtual bool CloseDocumentOf(AutomationDocument& document) = 0;
    // The face of a recording document; null without one or without its data object.
    virtual AutomationDocument* FaceOf(Kymar::DKymarDocument* document) = 0;
    virtual void MarkAllDiscarded() = 0;
    // The active document's automation object with a reference; E_FAIL when there is none.
    virtual HRESULT ActiveDocumentAutomation(IDispatch** document) = 0;
};

} // namespace Kel
