#pragma once
// What a recording document and its data object need of the subsystems above them: the
// application, the acquisition unit, the macros, the editing actions and the selection,
// the views and the Data Pad. Each subsystem installs its part at start-up; until then the
// defaults answer as a program without that part would (no unit, no macros, no views:
// nothing happens and nothing is found).
#include <cstdint>
#include <memory>
#include <vector>

#include "app/editing/Executor.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/client/messages/Selection.h"
#include "framework/interfaces/CommandInterfaces.h"
#include "framework/interfaces/DocumentInterfaces.h"
#include "framework/interfaces/MessageInterfaces.h"
#include "platform/storage/Storage.h"

class TView;
class TDocument;
namespace Quon {
class CommandOverrideTable;
}
struct IKymarComment;
struct ISettingsMessage;

namespace Kymar {

class DKymarDocument;
class KymarMemData;
class MacroStore;

// What the document needs to know of its unit's trigger settings: whether a trigger is in use.
struct TriggerUse {
    bool firstFlag = false;
    bool secondFlag = false;
    int32_t source = -1;
    int32_t condition = 0;
};

// The acquisition unit of a document as the document sees it: the unit-settings object of
// its settings (the acquisition layer's one also derives from this).
class DocumentUnit {
public:
    // The unit's COM object; it answers IDravexSettings, IChannelDisplaySettings and ISubject.
    virtual IUnknown* Unit() = 0;
    virtual bool IsSampling() = 0;
    virtual HRESULT StopSampling() = 0;
    // Keeps a settings message in the document's settings.
    virtual void StoreSettingsMessage(ISettingsMessage* message) = 0;
    // Offered every message the document dispatches, after the document's own handler.
    virtual IMessageHandler* MessageHandler() = 0;
    virtual void SetMessageHandler(IMessageHandler* handler) = 0;
    virtual void DocumentClosing() = 0;
    // The document is asked whether it may close.
    virtual void CloseTime() = 0;
    // The idle action's periodic look at the unit.
    virtual void PeriodicCheck() = 0;
    // Channels in use of the hardware settings.
    virtual int32_t GetNumChannels() = 0;
    virtual void SetNumChannels(int32_t count) = 0;
    virtual std::vector<Kel::String> GetChannelNames() = 0;
    virtual void SetChannelNames(const std::vector<Kel::String>& names) = 0;
    virtual TriggerUse GetTriggerUse() = 0;
    // The recording's data interface, at the end of loading.
    virtual void SetRecording(IUnknown* recording) = 0;
    // Whether this document may start the unit now: a unit is there and no other document
    // holds it. Until the acquisition layer answers, no document may.
    virtual bool MayDriveHardware() { return false; }
    // Starts a run of the seconds (0: until stopped); a failure code with the unit's words.
    virtual HRESULT StartSamplingEx(double seconds, Kel::String& message)
    {
        (void)seconds;
        message = Kel::String();
        return E_NOTIMPL;
    }
    // The unit's settings as the text a sampling run's description shows.
    virtual Kel::String SettingsText() { return Kel::String(); }
    // False while the settings sit on no unit: the document then acts as one without a unit.
    virtual bool HasUnit() { return true; }
    // Whether a run records into the document (false: it only monitors).
    virtual bool IsRecordMode() { return true; }
    // The document's unit is a unit of hardware and samples.
    virtual bool IsUnitSampling() { return IsSampling(); }

protected:
    ~DocumentUnit() = default;
};

// A document's macro recording and menu controller.
class DocumentMacroController {
public:
    virtual ~DocumentMacroController() = default;
    virtual bool IsRecording() = 0;
    // Ends the recording and drops the steps recorded so far.
    virtual void CancelRecording() = 0;
    // Makes the macros' commands again after macros were added to the library.
    virtual void MacrosChanged() = 0;
};

// The Data Pad of a recording document: a child document that the document owns.
class DataPadDocument {
public:
    virtual HRESULT SaveToStorage(IStorage* storage) = 0;
    virtual HRESULT ExportTo(const Kel::String& path, uint32_t flags) = 0;
    // Shows its view and brings it to the top.
    virtual void Show() = 0;
    virtual IDocument* FrameworkDocument() = 0;
    virtual TDocument* OwlDocument() = 0;

protected:
    ~DataPadDocument() = default;
};

// The undoable actions of the editing layer that documents build.
enum class ActionKind {
    AddComment,
    AddComments,
    DeleteComments,
    SetCommentText,
    SetChannelName,
    SetNumDisplayChannels,
    Sampling,
    SetUserUnitsInData,
    CutData,
    ClearDataSelection,
    // The recording in the storage (object) pasted at the selection; count 1: inserted.
    PasteData,
    // The recording in the object (imported from a file) appended to the document's.
    AppendImportedData,
    // The channel's data over the whole recording cleared.
    ClearChannel,
    // The calculation message (object) applied to its channel.
    ChannelCalc,
};

struct ActionRequest {
    ActionKind kind = ActionKind::AddComment;
    int32_t channel = -1;
    uint32_t position = 0;
    Kel::String text;
    TQuonId templateId = 0;
    int32_t extra = 0;
    // Count, display channels, or the first segment.
    int32_t count = 0;
    int32_t lastSegment = 0;
    double seconds = 0;
    float value = 0;
    std::vector<Kel::COMPtr<IKymarComment>> comments;
    Kel::COMPtr<IUnknown> object;
};

// A class of the views a recording document opens with itself; such views are child
// documents of the framework document.
class DocumentViewClass {
public:
    static constexpr ULONG kNotMadeWithDocument = 4;
    static constexpr ULONG kAlwaysMade = 8;

    virtual ULONG Flags() = 0;
    virtual TQuonId ClassId() = 0;
    virtual Kel::COMPtr<IDocument> CreateView(IDocument* document, uint32_t flags) = 0;

protected:
    ~DocumentViewClass() = default;
};

// The instance that matches every view.
inline constexpr ULONG kAnyViewInstance = 0xFFFFFFFF;

class DocumentServices {
public:
    // The application: the document data objects' owner subject, the root of the message
    // handler tree, the main window, whether windows are shown.
    virtual IUnknown* ApplicationObject();
    virtual IMessageHandler* ApplicationHandler();
    virtual HWND MainWindow();
    virtual bool IsApplicationVisible();
    virtual void SetRecordingIndicator(bool on);

    // Macros.
    virtual IMessageHandler* MacroRecorder();
    virtual bool IsMacroRecording();
    virtual ISubject* MacroPlayerSubject();
    virtual bool IsMacroPlaying();
    // The macro of the library with the menu path and name; null when there is none.
    virtual Kel::COMPtr<IMessageContainer> FindMacro(MacroStore* library, const Kel::String& pathAndName);
    // Plays the macro once after the one playing now.
    virtual void QueueMacroOnce(IMessageContainer* macro);
    // Plays the macro on the document (its IDocument face).
    virtual void PlayMacro(IMessageContainer* macro, IUnknown* document, uint32_t flags);
    virtual void ClearLastMacroStepResult();
    // The event a document raises when one of its macros starts playing; 0: none.
    virtual TQuonId MacroPlayedEventId();
    // The menu settings (null for none) are the document's customised menu entries, which
    // follow its macros' commands to their new ids.
    virtual std::unique_ptr<DocumentMacroController> NewMacroController(IMessageHandler* handler, IDocument* document,
                                                                        MacroStore* library,
                                                                        Quon::CommandOverrideTable* menuSettings);

    // Editing: the document's selection (it answers IAutoKymarSelection and ISubject) and
    // its undoable actions; null where the editing layer has none.
    virtual Kel::COMPtr<IAutoKymarSelection> NewDocumentSelection(IUnknown* recording);
    virtual Kel::COMPtr<IAction> MakeAction(DKymarDocument& document, const ActionRequest& request);

    // The handler of document commands that need user input.
    virtual Kel::COMPtr<IQuonCommandHandler> NewDocumentUserInterface(IUnknown* dataInfo, IUnknown* unit);

    // Views: a recording-type view of the document with the view class id and instance (a
    // view without instance matches any); its framework face; showing it; a new one made
    // through the framework.
    virtual TView* FindRecordingView(TDocument& document, TQuonId viewClassId, ULONG instance);
    virtual IDocView2* ViewFace(TView* view);
    virtual void BringViewToTop(TView* view);
    virtual TView* CreateFrameworkView(TQuonId viewClassId, DKymarDocument& document, ULONG instance);
    // The flags of a view class object; bit 0: one view per document.
    virtual ULONG ViewClassFlags(IUnknown* viewClass);
    // The classes of the views every recording document opens, in order.
    virtual std::vector<DocumentViewClass*> DocumentViewClasses();
    // The view class id of the Data Pad's view and of the recording window.
    virtual TQuonId DataPadViewClassId();
    virtual TQuonId RecordingWindowViewClassId();
    // Prints the document's recording window, without the print dialog when asked; E_FAIL
    // when the document has none.
    virtual HRESULT PrintRecordingWindow(DKymarDocument& document, bool withoutDialog);
    // A new Data Pad child of the document (owned by it as a child document); null when
    // there is no Data Pad.
    virtual DataPadDocument* CreateDataPad(DKymarDocument& document);

protected:
    ~DocumentServices() = default;
};

// The installed services; the default ones until the subsystems install their own.
DocumentServices& DocServices();
// Installs services (null restores the defaults); returns the previous ones.
DocumentServices* SetDocumentServices(DocumentServices* services);

} // namespace Kymar
