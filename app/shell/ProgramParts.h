#pragma once
// What the program's start-up asks of subsystems built apart from the shell: the document
// manager and its templates, the recording units, the documents' idle work, the views, the
// macro player, the spreadsheet control and the automation objects. Each subsystem fills
// its part before OwlMain runs; a part left empty is a subsystem with nothing to offer (no
// templates, no unit, no automation), and the start-up goes on without it.
#include <functional>
#include <memory>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "framework/appinterfaces/Application.h"
#include "framework/interfaces/DocumentInterfaces.h"
#include "platform/crash/FatalSignal.h"
#include "platform/dbus/AutomationBus.h"

class TApplication;
class TDocManager;
class TDocTemplate;
class TDocument;
class TFrameWindow;
class TSplashWindow;
class TWindow;

// A view class object that the application registers with the framework.
struct ViewClassPart {
    Kel::String name;
    TQuonId classId = 0;
    ULONG flags = 0;
    // The number of the view's one document interface record.
    ULONG interfaceNumber = 0;
    // Makes the view on the document (a new framework view with one reference).
    std::function<HRESULT(IDocViewClass* viewClass, IDocument* site, IDocView2** view)> createView;
    // Asked for the class id when the application makes the view class, while classId is 0:
    // a dynamic id is known only once the framework runs, after the parts are filled.
    std::function<TQuonId()> classIdOf;
};

struct ProgramParts {
    // The application's document manager in MDI mode; it is also the process's KymarDocManFace.
    std::function<TDocManager*(TApplication& application)> makeDocManager;
    // The document templates of recordings, settings and all files, and their release.
    std::function<void(IQuonApplication* application, TApplication& owner)> buildDocTemplates;
    std::function<void()> releaseDocTemplates;

    // Before the main window exists: the look of the dialogs (the control library's date and
    // language settings among it).
    std::function<unsigned()> initDialogAppearance;
    // The hardware start-up with the number of files named and the splash window (null when
    // none is shown); false ends the program.
    std::function<bool(int fileArguments, TSplashWindow* splash)> startUpAcquisition;
    // The connected recording units.
    std::function<int()> unitCount;
    // The program's reference to the recording-unit class goes.
    std::function<void()> releaseUnits;
    // The units' start-up scan preferences, modal over the owner.
    std::function<void(TWindow* owner)> runScanSkipDialog;

    // The document manager's part of the process's fault filter: on the first fatal fault it
    // cuts the disk buffer's heap file to its used size, so that the next start recovers
    // the data. It runs in the signal handler.
    CrashFilter diskBufferFaultFilter = nullptr;

    // Idle time for an open document: its idle call when it is a recording.
    std::function<void(TDocument& document, long idleCount)> documentIdle;
    // The framework face of a recording document (held by the caller); null for any other.
    std::function<Kel::COMPtr<IDocument>(TDocument& document)> recordingDocumentOf;

    // The class objects of the clipboard data object and of the set-selection settings
    // document.
    std::function<void(IObjectFactory* factory, IQuonApplication* application)> registerClassObjects;
    // The zoom view, the comments view and the recording window.
    std::vector<ViewClassPart> views;
    // An extension's view window around its view class (the extension view), or null.
    std::function<TWindow*(IViewClass* viewClass, TWindow* parent, ULONG value)> makeExtensionView;

    // The macro player for the main window (and its release, after its timer window).
    std::function<void(TFrameWindow& frame, TApplication& application)> createMacroPlayer;
    std::function<void()> destroyMacroTimer;
    std::function<void()> releaseMacroPlayer;

    // The spreadsheet control's class factory, kept while the program runs.
    std::function<std::shared_ptr<void>()> makeSpreadsheetFactory;

    // The automation object of the application over the document manager: it answers
    // IDispatch (the application's members) and IClassFactory (new document objects). One
    // reference for the caller; null when there is none.
    std::function<IUnknown*(TApplication& application, TDocManager* manager)> makeAutomationObject;
    // The program lets the automation object go (after the bus has given it up).
    std::function<void()> releaseAutomationObject;
    // The members of automation objects, from their type information.
    dbus::TypeReader automationTypes;
    // An object handed out over the bus whose last holder left it.
    dbus::AutomationBus::AbandonedHandler automationObjectAbandoned;
};

// The process's parts, filled before the program starts.
ProgramParts& GetProgramParts();
