/*
 * Runs the life of the program's documents: it picks a template for a path, creates or opens the
 * document, asks about unsaved changes and closes it. Own callers, the automation face and the COM
 * methods meet in CreateDocument, which turns away paths that are already open, asks CreatingDoc
 * whether sampling and the limits allow one more, and hands the new object to InitialiseDocument.
 * There a recording document gets its message handler, host access and heap before its views, and
 * its wrapper after them. Failures on the way delete the document and give null. The manager also
 * registers the persistent heap for the whole program and has to outlive the documents it lists.
 */
#include "app/documents/manager/KymarDocMan.h"

#include <algorithm>
#include <span>

#include "app/data/heaps/ProcessHeaps.h"
#include "app/documents/automation/DKymarDocumentWrapper.h"
#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/recording/DocTemplates.h"
#include "app/documents/recording/KymarDocument.h"
#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/text/FormatStream.h"
#include "platform/com/ComObject.h"
#include "platform/kernel/FileSystem.h"
#include "platform/resource/Resource.h"
#include "platform/ui/CommandEnabler.h"
#include "platform/ui/docview/DocDialogs.h"

namespace Kymar {

namespace {

constexpr int kWrapColumns = 70;
constexpr UINT kIconStop = 0x10;
// InitialiseDocument drops a new document without a message box when its initialisation ends with
// this code or with E_ABORT.
constexpr HRESULT kSilentCode = ToHResult(0x8004820F);
// The dialog flags of a template that the open dialog does not take.
constexpr DWORD kNotDialogFlags = 0x2E2;
constexpr DWORD kNoReadOnlyReturn = 0x8000;
constexpr int kPathBuffer = 260;

// ManagerText registers this table on its first call. %1 marks the place where Filled puts its
// argument.
constexpr resource::StringResource kManagerTexts[] = {
    {kIdsStopSamplingFirst, u"Stop sampling before you open or create a file."},
    {kIdsNoFilesWhileSampling, u"Files cannot be opened while sampling"},
    {kIdsTooManyFiles, u"The file could not be opened or created: at most %1 files can be open at once."},
    {kIdsFileManager, u"File Manager"},
    {kIdsCannotCreateFile, u"The file could not be created."},
    {kIdsAppendFile, u"Append File"},
    {kIdsImportMacros, u"Import Macros"},
    {kIdsSaveSelectionTitle, u"Save Selection"},
    {kIdsSaveAsTitle, u"Save As"},
    {kIdsFileReadOnly, u"The file %1 is read-only and cannot be written."},
    {kIdsSaveCaption, u"Save"},
    {kIdsOverwrite, u"The file %1 exists already. Do you want to replace it?"},
    {kIdsOverwriteCaption, u"Save As"},
    {kIdsFileInUse, u"%1 is open or in use. Choose another name."},
    {kIdsFileInUseCaption, u"Save As"},
    {kIdsUseAnotherName, u"%1 is read-only. Use another name."},
    {kIdsUseAnotherNameCaption, u"Save As"},
    {kIdsDataRecovery, u"Data Recovery"},
    {kIdsSearchingFiles, u"Searching the files"},
    {kIdsDiskBufferFailed, u"The disk buffer cannot be made, perhaps for lack of memory or disk space. The program "
                           u"will close."},
    {kIdsRecoverFile, u"The disk buffer holds data from the file %1. Do you want to recover it?"},
    {kIdsRecoveryCaption, u"Data Recovery"},
    {kIdsUnknownReason, u"The file could not be recovered for an unknown reason."},
    {kIdsNotRecovered, u"The file could not be recovered:"},
    {kIdsRecoveryErrorCaption, u"Data Recovery"},
    {kIdsOneRecovered, u"The file was recovered. Save it at once: changes of the file's settings were not kept."},
    {kIdsSomeRecovered, u"%1 files were recovered. Save them at once: changes of their settings were not kept."},
    {kIdsRecoveryFailed, u"The recovery from the disk buffer failed."},
    {kIdsRecovering, u"Recovering %1"},
    {kIdsBufferHeldElsewhere, u"Kymar is running already for you, but this start cannot reach it: the running Kymar "
                              u"holds the disk buffer %1. Switch to the Kymar that runs, or end it and start again. "
                              u"This start ends now."},
};

// A copy of the documents' framework faces, walked like any COM enumerator.
class DocumentEnumerator final : public SingleThreadComObject<IEnumDocuments> {
public:
    // The enumerator works on its own list, so documents opened or closed later do not change what
    // it walks, and a clone can go on from the same position independently.
    DocumentEnumerator(std::vector<Kel::COMPtr<IDocument>> documents, size_t position)
        : m_documents(std::move(documents)), m_position(position)
    {
    }
    HRESULT Next(ULONG count, IDocument** documents, ULONG* fetched) override
    {
        // A null array is accepted only when nothing is asked for, since the loop then writes
        // nothing.
        if (!documents && count > 0)
            return E_POINTER;
        ULONG n = 0;
        for (; n < count && m_position < m_documents.size(); ++n, ++m_position)
            m_documents[m_position].CopyTo(&documents[n]);
        if (fetched)
            *fetched = n;
        // Fewer than asked is S_FALSE, not an error. With three documents and position 2, Next(2)
        // hands out one, sets fetched to 1, leaves the position at 3 and returns S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // The position never passes the size, so this difference cannot wrap round. With three
        // documents and position 1, Skip(5) finds 2 left, stops at 3 and returns S_FALSE.
        const size_t left = m_documents.size() - m_position;
        m_position += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumDocuments** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new DocumentEnumerator(m_documents, m_position);
        return S_OK;
    }

private:
    std::vector<Kel::COMPtr<IDocument>> m_documents;
    size_t m_position;
};

// Goes up to the root first, so a child document leads to the recording it belongs to. Null comes
// back for a null document and for roots of another kind, which callers use as their test.
DKymarDocument* RecordingOf(TDocument* document)
{
    return document ? dynamic_cast<DKymarDocument*>(&document->RootDocument()) : nullptr;
}

// Puts the argument into the text's %1 and breaks the result at kWrapColumns, so that a long path
// does not stretch the message box.
Kel::String Filled(UINT id, const Kel::String& argument)
{
    Kel::OFormatStringStream text(ManagerText(id));
    text << argument;
    return text.WrappedStr(kWrapColumns);
}

int Box(const Kel::String& text, const Kel::String& caption, UINT style, uint32_t boxId = 0, int answer = IDOK)
{
    Kel::MessageBoxCall call;
    call.text = text;
    call.caption = caption;
    call.style = style;
    call.boxId = boxId;
    call.defaultAnswer = answer;
    return Kel::AppMessageBox(call);
}

// The full path as the file system resolves it, for exact comparison.
std::u16string ResolvedPath(const char16_t* path)
{
    char16_t full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    // On failure the length is 0, and for a buffer that is too small it is the size needed. In
    // both cases the path is compared as it was given.
    if (length == 0 || length >= MAX_PATH)
        return path;
    return full;
}

std::u16string ExtensionOfPath(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u"/\\");
    const size_t dot = path.find_last_of(u'.');
    // A dot before the last separator belongs to a folder: in "C:\a.b\file" the dot is at 4 and
    // the separator at 6, so the extension is empty.
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
        return std::u16string();
    return path.substr(dot + 1);
}

} // namespace

Kel::String ManagerText(UINT id)
{
    // The static makes the registration happen once, on the first call, and before the first
    // LoadText below that depends on it.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kManagerTexts));
    return Kel::String(resource::LoadText(resource::ProgramModule(), id));
}

// The start-up templates exist before the window layer's manager takes the list.
static int StartUpMode()
{
    EnsureStartUpTemplates();
    return dmMDI;
}

KymarDocMan::KymarDocMan(KymarDocManHost* host, TApplication* app)
    : TDocManager(StartUpMode(), app), m_host(host), m_heap(std::make_unique<KelUtil::PersistentHeap>())
{
    // Without a host from the caller the manager makes and owns a default one, so the methods that
    // ask Host() need no test for null. A host passed in stays the caller's.
    if (!m_host) {
        m_ownHost = std::make_unique<KymarDocManHost>();
        m_host = m_ownHost.get();
    }
    // The recording documents this manager makes hold their data in a DocDataInfo.
    InstallDocDataInfo();
    // The heap is published as a plain pointer while m_heap keeps the ownership, so the destructor
    // has to withdraw it.
    KelUtil::SetPersistentHeap(m_heap.get());
    MakeFileCommands();
}

KymarDocMan::~KymarDocMan()
{
    // The documents go while the manager they ask is still whole.
    while (!GetDocuments().empty()) {
        // The front is read anew in each round because deleting a document has to take it off the
        // list; the loop ends only through that.
        TDocument* doc = GetDocuments().front();
        if (doc->IsOpen())
            doc->Close();
        delete doc;
    }
    // The document handlers were built on the root handler's face, so they go before it.
    m_documentHandlers.clear();
    m_rootHandler.reset();
    // The registry forgets the commands: no menu reaches this manager any longer.
    if (m_fileCommands)
        m_fileCommands->RemoveAll();
    m_fileCommandList.clear();
    m_fileCommands.Reset();
    CloseBufferRoot();
    CloseDiskBuffer();
    // The pointer is cleared only if it still names this manager's heap; a heap that someone else
    // has published since then stays in place.
    if (KelUtil::ThePersistentHeap() == m_heap.get())
        KelUtil::SetPersistentHeap(nullptr);
    ReleaseOldStreams(false);
}

HRESULT KymarDocMan::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Both identifiers give the same pointer, because COM compares objects by their IUnknown. The
    // casts matter here as each interface is a separate base with its own address, and a void
    // pointer would keep a wrong one.
    if (riid == IUnknown::iid || riid == IDocManager::iid)
        *object = static_cast<IDocManager*>(this);
    else if (riid == IAboutInfo::iid)
        *object = static_cast<IAboutInfo*>(this);
    else if (riid == ISubject::iid)
        *object = static_cast<ISubject*>(this);
    else if (riid == IQuonCommandHandler::iid)
        *object = static_cast<IQuonCommandHandler*>(this);
    else if (riid == IObserver::iid)
        *object = static_cast<IObserver*>(this);
    else if (riid == IMessageHandler::iid || riid == ISimpleMessageHandler::iid)
        *object = static_cast<IMessageHandler*>(this);
    if (!*object)
        return E_NOINTERFACE;
    // The caller receives a counted reference, taken only once an interface has been found.
    AddRef();
    return S_OK;
}

// ---- templates ---------------------------------------------------------------------------

int KymarDocMan::ListNewTemplates(TDocTemplate** list, int capacity, bool forNewDocument)
{
    // With a null list this only counts and ignores the capacity, so a caller can learn the size
    // first. With a list it stops at the capacity and sorts what it has gathered.
    int count = 0;
    for (TDocTemplate* tpl : GetTemplates()) {
        if (tpl->IsFlagSet(dtHidden) || tpl->IsFlagSet(kTemplateInternal))
            continue;
        // Templates that can only read, or that are marked as unfit for new documents, are still
        // offered for opening.
        if (forNewDocument && (tpl->IsFlagSet(dtReadOnly) || tpl->IsFlagSet(kNotForNewDocuments)))
            continue;
        if (list && count >= capacity)
            break;
        if (list)
            list[count] = tpl;
        ++count;
    }
    if (list) {
        auto order = [](TDocTemplate* tpl) {
            auto* own = dynamic_cast<KymarDataDocTemplate*>(tpl);
            return own ? own->SortOrderNumber() : 0;
        };
        // Templates of another class count as 0, and the stable sort leaves equal numbers in the
        // order of the manager's list. ChooseTemplateAndPath relies on this order when it keeps
        // only the first few.
        std::stable_sort(list, list + count, [&](TDocTemplate* a, TDocTemplate* b) { return order(a) < order(b); });
    }
    return count;
}

// Returns an index from 0, or -1 for no match. A template whose filter and default extension both
// fit wins over an earlier one whose filter alone fits. For "a.dat", a first template with filter
// "*.*" and extension "txt" loses to a second with "*.dat" and "dat"; for "a.foo" the first is
// taken.
int KymarDocMan::MatchTemplateInList(const char16_t* path, TDocTemplate** list, int count)
{
    if (!path || !list || count < 1)
        return -1;
    const Kel::String extension(std::u16string_view(ExtensionOfPath(path)));
    int anyMatch = -1;
    for (int i = 0; i < count; ++i) {
        TDocTemplate* tpl = list[i];
        if (!tpl || tpl->IsFlagSet(dtHidden) || tpl->GetFileFilter().empty() ||
            !IsAMatch(path, tpl->GetFileFilter().c_str()))
            continue;
        // The default extension may hold wildcards; a path without extension matches an
        // empty one.
        const std::u16string wanted = tpl->GetDefaultExt();
        // The "x." in front turns both sides into file names, so the extension goes through the
        // same wildcard test as the filter.
        const bool exact = wanted.empty() ? extension.IsEmpty()
                                          : IsAMatch((u"x." + extension.ToU16String()).c_str(), (u"x." + wanted).c_str());
        if (exact)
            return i;
        // Only the first loose match is remembered, and the search goes on in case an exact one
        // follows.
        if (anyMatch < 0)
            anyMatch = i;
    }
    return anyMatch;
}

TDocTemplate* KymarDocMan::MatchTemplateByPath(const char16_t* path)
{
    // The whole template list is searched, including internal templates that ListNewTemplates
    // leaves out. OpenDocument turns those away itself.
    std::vector<TDocTemplate*> list(GetTemplates().begin(), GetTemplates().end());
    const int index = MatchTemplateInList(path, list.data(), static_cast<int>(list.size()));
    return index < 0 ? nullptr : list[static_cast<size_t>(index)];
}

DocTemplateKind KymarDocMan::TemplateKindOf(const Kel::String& path)
{
    auto* tpl = dynamic_cast<KymarDataDocTemplate*>(MatchTemplateByPath(path.c_str()));
    if (!tpl)
        return DocTemplateKind::None;
    return tpl->IsSettingsTemplate() ? DocTemplateKind::Settings : DocTemplateKind::Data;
}

// ---- creating documents ------------------------------------------------------------------

void KymarDocMan::Refuse(UINT text, UINT caption, UINT style)
{
    Box(ManagerText(text), ManagerText(caption), style);
}

void KymarDocMan::RefuseTooMany(int limit, uint32_t box)
{
    Box(Filled(kIdsTooManyFiles, Kel::String(std::to_string(limit).c_str())), ManagerText(kIdsFileManager), MB_OK,
        box);
}

int KymarDocMan::RecordingWindowCount()
{
    // A negative answer means that the host does not count windows; then the views of the
    // recording documents are added up here.
    const int reported = Host().RecordingWindowCount();
    if (reported >= 0)
        return reported;
    int count = 0;
    for (TDocument* doc : GetDocuments())
        if (dynamic_cast<DKymarDocument*>(doc))
            count += static_cast<int>(doc->GetViews().size());
    return count;
}

bool KymarDocMan::CreatingDoc(TDocTemplate* tpl, DWORD flags)
{
    if (!tpl)
        return false;
    // Hidden templates without a default extension skip the checks, so their documents can be made
    // even while sampling or when the limits are reached.
    if (!(tpl->IsFlagSet(dtHidden) && tpl->GetDefaultExt().empty())) {
        if (Host().IsAnyUnitSampling()) {
            Refuse(kIdsStopSamplingFirst, kIdsNoFilesWhileSampling, kIconStop);
            return false;
        }
        // The test refuses at the limit, not above it, because the new document would add a
        // window. With kCreateNoView none is added, so this limit does not apply.
        if (!(flags & kCreateNoView) && RecordingWindowCount() > kMaxRecordingWindows - 1) {
            RefuseTooMany(kMaxRecordingWindows, kTooManyWindowsBox);
            return false;
        }
        if (GetDocuments().size() > kMaxDocuments - 1) {
            RefuseTooMany(static_cast<int>(kMaxDocuments), kTooManyDocumentsBox);
            return false;
        }
    }
    return TDocManager::CreatingDoc(tpl);
}

// A new document takes its template from the user, an opened one from the path. Without a path the
// open dialog supplies both.
TDocument* KymarDocMan::CreateAnyDoc(const char16_t* path, DWORD flags)
{
    std::vector<TDocTemplate*> list(GetTemplates().size());
    const int count = ListNewTemplates(list.data(), static_cast<int>(list.size()), (flags & dtNewDoc) != 0);
    if (count == 0)
        return nullptr;
    if (flags & dtNewDoc) {
        // The choice counts from 1, with 0 or less for none, hence the minus one below. A single
        // template is taken without asking.
        const int chosen = count == 1 ? 1 : SelectDocType(list.data(), count);
        return chosen > 0 ? CreateDocument(list[static_cast<size_t>(chosen - 1)], nullptr, nullptr, flags) : nullptr;
    }
    std::u16string chosenPath = path ? path : u"";
    TDocTemplate* tpl = nullptr;
    if (chosenPath.empty()) {
        std::vector<char16_t> buffer(kPathBuffer, 0);
        const int chosen = ChooseOpenPath(list.data(), count, buffer.data(), kPathBuffer, flags, false, nullptr, nullptr);
        if (chosen <= 0)
            return nullptr;
        chosenPath = buffer.data();
        tpl = list[static_cast<size_t>(chosen - 1)];
    } else {
        // This may find no template. CreateDocument takes a null one: it still reports a path that
        // is open already and otherwise returns null.
        tpl = MatchTemplateByPath(chosenPath.c_str());
    }
    return CreateDocument(tpl, chosenPath.c_str(), nullptr, flags);
}

TDocument* KymarDocMan::CreateDocument(TDocTemplate* tpl, const char16_t* path, TDocument* parent, DWORD flags)
{
    // A file is held by one document at a time. The one already open is reported and handed to the
    // activator, and the caller still gets null, so OpenDocument answers E_FAIL in this case.
    if (path && *path) {
        if (TDocument* open = FindDocument(path)) {
            PostDocError(*open, IDS_DUPLICATEDOC, MB_OK);
            if (m_activator)
                m_activator(*open, !m_openWithoutActivation);
            return nullptr;
        }
    }
    if (!tpl || !CreatingDoc(tpl, flags))
        return nullptr;
    // The template always gets a parent document. When the caller names none, this temporary one
    // gives the link to the manager.
    TDocument carrier(static_cast<TDocManager*>(this));
    TDocument* doc = tpl->ConstructDoc(parent ? parent : &carrier);
    if (!doc)
        return nullptr;
    // InitialiseDocument reads the template from the document and deletes a document that has
    // none, so it is set before the call.
    doc->SetTemplate(tpl);
    return InitialiseDocument(doc, path, flags);
}

bool KymarDocMan::OpenThroughTemplate(TDocument& doc, DWORD flags)
{
    // Without kNoReadOnlyReturn the file is opened for reading only.
    const int mode = (flags & kNoReadOnlyReturn) ? ofReadWrite : ofRead;
    if (auto* tpl = dynamic_cast<KymarDataDocTemplate*>(doc.GetTemplate()))
        return tpl->OpenDocument(doc, mode) == S_OK;
    return doc.Open(mode);
}

// Takes over the document: when null is returned it has been deleted, and the caller must not
// touch it again. The template must be set beforehand.
TDocument* KymarDocMan::InitialiseDocument(TDocument* doc, const char16_t* path, DWORD flags)
{
    if (!doc)
        return nullptr;
    TDocTemplate* tpl = doc->GetTemplate();
    if (!tpl) {
        delete doc;
        return nullptr;
    }
    // Exclusive or, so a bit set on both sides is switched off. A caller who passes dtAutoOpen for
    // a template that has it gets a document that is not opened, while a bit set on one side only
    // stays on. The tests below use this result, not the caller's flags.
    flags ^= tpl->GetFlags();
    if (flags & dtNewDoc) {
        doc->SetDocPath(nullptr);
        Kel::String title = DataFile::Text(DataFile::kIdsUntitled);
        title += Kel::String(std::to_string(NextUntitledIndex()).c_str());
        doc->SetTitle(title.c_str());
        HRESULT code = S_OK;
        Kel::String description;
        try {
            // A plain false from InitDoc is turned into an exception, so both ways of failing
            // reach the same report.
            if (!doc->InitDoc())
                throw XKel(E_FAIL);
        } catch (const XKel& error) {
            // An exception that carries a success code still counts as a failure; without this the
            // document would pass as initialised.
            code = FAILED(error.Code()) ? error.Code() : E_FAIL;
            description = error.Message();
        } catch (const std::exception& error) {
            code = E_FAIL;
            description = Kel::String(error.what());
        }
        if (code != S_OK) {
            if (code != kSilentCode && code != E_ABORT) {
                Kel::String text = ManagerText(kIdsCannotCreateFile);
                text += u"\n\n";
                text += description;
                Box(text, Kel::String(doc->GetTitle().c_str()), Kel::MB_ICONHAND | Kel::MB_TASKMODAL);
            }
            delete doc;
            return nullptr;
        }
    } else {
        std::u16string chosen = path ? path : u"";
        if (chosen.empty()) {
            // Without a path the user is asked, but a template without a file filter has nothing
            // to offer in the dialog, so the document is given up.
            if (tpl->GetFileFilter().empty()) {
                delete doc;
                return nullptr;
            }
            std::vector<char16_t> buffer(kPathBuffer, 0);
            TDocTemplate* one[] = {tpl};
            if (ChooseOpenPath(one, 1, buffer.data(), kPathBuffer, flags, false, nullptr, nullptr) == 0) {
                delete doc;
                return nullptr;
            }
            chosen = buffer.data();
        }
        doc->SetDocPath(chosen.c_str());
        // ChooseOpenPath passes the template's directory to the open dialog as its starting
        // folder.
        tpl->UpdateDirectory(chosen.c_str());
        Kel::ErrorDescription error(nullptr, PathForMessage(Kel::String(chosen.c_str())), S_OK);
        bool ok = false;
        try {
            // InitDoc comes first and opening follows only if it succeeds. Without dtAutoOpen the
            // document is complete here although its file has not been opened.
            ok = doc->InitDoc() && (!(flags & dtAutoOpen) || OpenThroughTemplate(*doc, flags));
            if (!ok)
                error.SetCode(E_FAIL);
        } catch (const XKel& thrown) {
            error.SetFromXKel(thrown);
        } catch (const std::exception& thrown) {
            error.SetFromException(thrown);
        }
        if (!ok) {
            // What the file's own bytes tell says more than the storage's code.
            if (const Kel::String why = UnreadableFileReason(Kel::String(chosen.c_str())); !why.IsEmpty())
                error.SetDetail(why);
            error.Report();
            delete doc;
            return nullptr;
        }
    }
    // Announced only after initialisation has succeeded, so observers never hear of a document
    // that was dropped above.
    PostEvent(dnCreate, *doc);
    DKymarDocument* recording = dynamic_cast<DKymarDocument*>(doc);
    if (recording) {
        // In place before the views, which hang below it.
        GetDocumentHandler(*recording);
        recording->SetHostAccess(m_host);
        // Only an open heap can give the block stream for the samples; otherwise the document's
        // data keeps the source it has.
        if (m_heap->IsOpen())
            recording->GetMemData()->SetSampleHeapSource(m_heap->BlockStream());
        NotifyRecordingEvent(kEventRecordingInitialised, *recording);
    }
    if (!(flags & kCreateNoView) && !CreateView(*doc)) {
        PostDocError(*doc, IDS_NOMEMORYFORVIEW, MB_OK);
        // Without dtAutoDelete a document whose view could not be made is kept and returned, so a
        // result that is not null does not promise a view.
        if (flags & dtAutoDelete) {
            if (doc->IsOpen())
                doc->Close();
            delete doc;
            return nullptr;
        }
    }
    if (recording && !(flags & kCreateNoWrapper)) {
        Kel::COMPtr<Kel::IKelKymarDocument> wrapper(new Kel::DKymarDocumentWrapper(this));
        recording->AttachWrapper(wrapper.get());
    }
    // Sent after the wrapper step, so observers find it finished. The event also comes when
    // kCreateNoView left the document without views.
    if (recording)
        NotifyRecordingEvent(kEventRecordingViewsMade, *recording);
    return doc;
}

IDocument* KymarDocMan::FrameworkDocument(DKymarDocument& document) { return document.GetIDocument(); }

void KymarDocMan::NotifyRecordingEvent(TQuonId event, DKymarDocument& document)
{
    NotifyObservers(event, FrameworkDocument(document));
}

void KymarDocMan::NewDocument()
{
    TDocument* current = GetCurrentDoc();
    // The host is asked only when a document is current. It fills in the settings source and
    // whether to close the active document, and its refusal ends the command. With no current
    // document both members stay as they are.
    if (current) {
        TDocument& root = current->RootDocument();
        if (!Host().AskNewDocument(Kel::String(root.GetTitle().c_str()), m_settingsSource, m_closeActiveAfterNew))
            return;
    }
    TDocManager::FileNew();
}

TDocument* KymarDocMan::FindDocument(const char16_t* path)
{
    // A null or empty path looks for a document without a path, which is an untitled one, and
    // gives the first in the list.
    if (!path || !*path) {
        for (TDocument* doc : GetDocuments())
            if (doc->GetDocPath().empty())
                return doc;
        return nullptr;
    }
    const std::u16string wanted = ResolvedPath(path);
    for (TDocument* doc : GetDocuments()) {
        // Untitled documents are passed over: a later one may have the path.
        if (doc->GetDocPath().empty())
            continue;
        const std::u16string own = ResolvedPath(doc->GetDocPath().c_str());
        BootLogLine(u"FindDocument: " + wanted);
        BootLogLine(u"FindDocument: " + own);
        if (own == wanted)
            return doc;
    }
    return nullptr;
}

// Returns the number of the template counted from 1, or 0 when the user cancels, the arguments do
// not fit or no template matches the path. Saving is not handled here.
int KymarDocMan::ChooseOpenPath(TDocTemplate** list, int count, char16_t* path, int bufferLength, DWORD flags,
                                bool forSave, TDocument*, const char16_t* title)
{
    if (forSave || !list || count <= 0 || !path || bufferLength <= 0)
        return 0;
    // The filter number from the dialog is used as a place in the list further down, so the text
    // must hold one entry for each template, in the same order.
    const std::u16string filter = DescribeTemplates(list, count);
    int preselected = 0;
    for (int i = 0; i < count; ++i)
        if (list[i]->IsFlagSet(dtSelected)) {
            preselected = i;
            break;
        }
    TDocTemplate& first = *list[preselected];
    // The dialog counts filters from 1. Index 0 is passed as 0, index 2 as 3, and a 3 that comes
    // back becomes index 2 again. A returned 0 is read as the first filter.
    TDvOpenSaveData data((flags | first.GetFlags()) & ~kNotDialogFlags & 0x00FFFFFF, filter.c_str(), nullptr,
                         first.GetDirectory().c_str(), first.GetDefaultExt().c_str(),
                         preselected == 0 ? 0 : preselected + 1, list, count);
    data.MaxPath = bufferLength;
    TWindow* parent = GetApplication() ? GetApplication()->GetMainWindow() : nullptr;
    TDvFileOpenDialog dialog(parent, data, title);
    if (dialog.Execute() != IDOK)
        return 0;
    // The filter the user chose is preselected next time.
    const int chosenFilter = std::clamp(data.FilterIndex == 0 ? 1 : data.FilterIndex, 1, count) - 1;
    // Exactly one template in the list keeps dtSelected, so the search for the preselected one has
    // a clear answer next time.
    for (int i = 0; i < count; ++i)
        if (i == chosenFilter)
            list[i]->SetFlag(dtSelected);
        else
            list[i]->ClearFlag(dtSelected);
    // One place is kept for the closing zero: with a buffer of 260 at most 259 characters are
    // copied, and a longer name is cut.
    const size_t n = std::min<size_t>(data.FileName.size(), static_cast<size_t>(bufferLength) - 1);
    std::copy_n(data.FileName.begin(), n, path);
    path[n] = 0;
    if (n == 0)
        return 0;
    // The path decides the template, not the filter the user chose. A name that fits the first
    // template gives 1 even under the second filter, and no match gives -1 + 1 = 0, the same as a
    // cancelled dialog.
    return 1 + MatchTemplateInList(path, list, count);
}

// True means that the document may close. It can still be dirty then, if its changes were given
// up.
bool KymarDocMan::QuerySaveOnClose(TDocument& doc)
{
    DKymarDocument* recording = dynamic_cast<DKymarDocument*>(&doc);
    // A recording set to save on close is saved without a question. If that fails, the user is
    // asked below as usual.
    if (recording && recording->GetSaveOnClose() && doc.IsDirty() && !doc.IsDiscarded() &&
        SaveDocument(*recording, true) == S_OK)
        return true;
    if (!doc.IsDirty())
        return true;
    while (doc.IsDirty()) {
        if (doc.IsDiscarded())
            return true;
        // An embedded document is saved without asking. While the program closes without a way
        // back, the question has no Cancel button.
        const UINT answer = doc.IsEmbedded()
                                ? IDYES
                                : PostDocError(doc, IDS_DOCCHANGED, m_closingWithoutCancel ? MB_YESNO : MB_YESNOCANCEL);
        if (answer == IDYES) {
            if (recording && SaveDocument(*recording, true) == S_OK)
                return true;
            if (!recording && doc.Commit())
                return true;
            // The save failed or was given up, so the question comes again rather than letting the
            // changes go.
            continue;
        }
        if (answer == IDNO) {
            // If the changes cannot be taken back the document stays, unless the program is
            // closing without a way back. Marking it as discarded spares the user a second
            // question about the same changes.
            if (!doc.Revert(true))
                return m_closingWithoutCancel;
            doc.SetDiscarded();
            return true;
        }
        // Cancel: a later close asks again about every document.
        for (TDocument* other : GetDocuments())
            other->SetDiscarded(false);
        return m_closingWithoutCancel;
    }
    return true;
}

bool KymarDocMan::CloseDocumentOf(TDocument* doc)
{
    if (!doc)
        return false;
    // Closing concerns the whole document, so a child leads to its root. False leaves the root
    // alive and true means it has been deleted, along with the pointer the caller passed in.
    TDocument& root = doc->RootDocument();
    if (!root.CanClose())
        return false;
    if (root.IsOpen() && !root.Close()) {
        PostDocError(root, IDS_UNABLECLOSE, MB_OK);
        return false;
    }
    // The framework face goes with the document, whoever else was told of its closing.
    if (auto* recording = dynamic_cast<DKymarDocument*>(&root))
        DocumentClosing(recording->GetIDocument());
    delete &root;
    return true;
}

void KymarDocMan::RevertActiveDocument()
{
    TDocument* doc = GetCurrentDoc();
    if (!doc)
        return;
    TDocument& root = doc->RootDocument();
    // An untitled document has no file to go back to.
    if (root.GetDocPath().empty())
        return;
    if (!root.IsDirty()) {
        PostDocError(root, IDS_NOTCHANGED, MB_OK);
        return;
    }
    if (PostDocError(root, IDS_REVERTQUERY, MB_OKCANCEL) == IDOK)
        root.Revert(false);
}

void KymarDocMan::SaveActiveDocument()
{
    DKymarDocument* document = GetActiveKymarDocument();
    if (!document)
        return;
    // As a message the save is recorded in macros; the document's handler saves it.
    IMessageHandler* handler = document->MessageHandler();
    QuonMessageSender sender(handler, false);
    // If there is no handler, or the message fails, the document is saved directly.
    if (handler && SUCCEEDED(sender.SendIdMessage(handler, kSaveDocumentMessageId, 0)))
        return;
    SaveDocument(*document, true);
}

DKymarDocument* KymarDocMan::GetActiveKymarDocument()
{
    // The document reported through AddTopLevelDocument comes first. The window layer's current
    // document is used only when there is none or it is not a recording.
    if (DKymarDocument* document = DocDataInfo::DocumentOf(m_activeDocument))
        return document;
    return RecordingOf(GetCurrentDoc());
}

// ---- AutomationDocManager ---------------------------------------------------------------------

Kel::AutomationDocument* KymarDocMan::CreateNewDocument(uint32_t flags)
{
    Kel::COMPtr<IDocument> made;
    if (FAILED(CreateNewDocumentEx(flags, made.ClearForOutput())))
        return nullptr;
    // The manager keeps the document: the reference of the creation goes here.
    return FaceOf(DocDataInfo::DocumentOf(made.get()));
}

bool KymarDocMan::MatchTemplateByPath(const Kel::String& path, uint32_t& templateFlags)
{
    TDocTemplate* tpl = MatchTemplateByPath(path.c_str());
    if (!tpl)
        return false;
    templateFlags = tpl->GetFlags();
    return true;
}

Kel::AutomationDocument* KymarDocMan::CreateDocument(const Kel::String& path, uint32_t flags)
{
    TDocTemplate* tpl = MatchTemplateByPath(path.c_str());
    if (!tpl)
        return nullptr;
    // Null also comes back when a document was made but is no recording or holds its data in
    // something other than a DocDataInfo.
    return FaceOf(RecordingOf(CreateDocument(tpl, path.c_str(), nullptr, flags)));
}

bool KymarDocMan::CloseDocumentOf(Kel::AutomationDocument& document)
{
    // Only faces that come from a DocDataInfo lead back to a document; another implementation of
    // the interface gives false and closes nothing.
    auto* face = dynamic_cast<DocDataInfo::AutomationFace*>(&document);
    DKymarDocument* recording = face ? face->Owner().Document() : nullptr;
    return recording && CloseDocumentOf(static_cast<TDocument*>(recording));
}

Kel::AutomationDocument* KymarDocMan::FaceOf(DKymarDocument* document)
{
    auto* info = document ? dynamic_cast<DocDataInfo*>(document->GetDocDataInfo()) : nullptr;
    return info ? &info->Automation() : nullptr;
}

HRESULT KymarDocMan::ActiveDocumentAutomation(IDispatch** document)
{
    if (!document)
        return E_POINTER;
    *document = nullptr;
    Kel::COMPtr<IDocWrapperAccess> access;
    Kel::COMPtr<IUnknown> wrapper;
    // Goes from the active document to its wrapper and from there to IDispatch. A missing or
    // failing step gives E_FAIL, and the output stays null unless the last step fills it.
    if (!m_activeDocument ||
        FAILED(m_activeDocument->QueryInterface(IDocWrapperAccess::iid, access.ClearForOutputVoid())) ||
        FAILED(access->GetDocumentWrapper(wrapper.ClearForOutput())) || !wrapper)
        return E_FAIL;
    return SUCCEEDED(wrapper->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(document))) ? S_OK : E_FAIL;
}

void KymarDocMan::DiscardAll()
{
    // QuerySaveOnClose lets marked documents close without saving or asking, until a Cancel there
    // removes the marks again.
    for (TDocument* doc : GetDocuments())
        doc->SetDiscarded();
}

TDocTemplate* KymarDocMan::ChooseTemplateAndPath(std::u16string& path, int maximumCount, const char16_t* title)
{
    std::vector<TDocTemplate*> list(GetTemplates().size());
    int count = ListNewTemplates(list.data(), static_cast<int>(list.size()), false);
    // The list is sorted already, so the limit keeps the templates with the lowest order numbers.
    // With eight templates and a limit of 3 the dialog offers the first three; a limit of 0 offers
    // them all.
    if (maximumCount > 0)
        count = std::min(count, maximumCount);
    std::vector<char16_t> buffer(kPathBuffer, 0);
    const int chosen = ChooseOpenPath(list.data(), count, buffer.data(), kPathBuffer, 0, false, nullptr, title);
    if (chosen <= 0 || chosen > count)
        return nullptr;
    path = buffer.data();
    return list[static_cast<size_t>(chosen - 1)];
}

void KymarDocMan::AppendOrImport(bool importMacros)
{
    TDocument* current = GetCurrentDoc();
    DKymarDocument* document = RecordingOf(current);
    if (!document)
        return;
    const Kel::String title = ManagerText(importMacros ? kIdsImportMacros : kIdsAppendFile);
    // Importing macros relies on the templates that can hold them standing first in the sort
    // order. A new template with a lower number would push one of them out of the dialog.
    constexpr int kMacroTemplates = 3;
    std::u16string path;
    TDocTemplate* tpl = ChooseTemplateAndPath(path, importMacros ? kMacroTemplates : 0, title.c_str());
    if (!tpl)
        return;
    const DWORD flags = importMacros ? kAppendMacrosOnly : 0;
    bool ok = false;
    if (auto* own = dynamic_cast<KymarDataDocTemplate*>(tpl))
        ok = own->AppendFile(*document, Kel::String(path.c_str()), flags) == S_OK;
    else
        ok = document->AppendFile(Kel::String(path.c_str()), nullptr, flags);
    if (!ok)
        PostDocError(*current, IDS_READERROR, MB_OK);
}

bool KymarDocMan::CanCreateOrOpen() { return !Host().IsAnyUnitSampling(); }

// Saving is stricter than creating about having a document, but milder about sampling: it is
// stopped only while the total rate is above kMaxSamplingRateForSaving, and a rate exactly at the
// limit still allows it.
bool KymarDocMan::CanSave()
{
    if (!GetActiveKymarDocument() && !GetCurrentDoc())
        return false;
    return !(Host().IsAnyUnitSampling() && Host().TotalSamplingRate() > kMaxSamplingRateForSaving);
}

void KymarDocMan::CeFileNew(TCommandEnabler& ce) { ce.Enable(CanCreateOrOpen()); }
void KymarDocMan::CeFileOpen(TCommandEnabler& ce) { ce.Enable(CanCreateOrOpen()); }
void KymarDocMan::CeFileSave(TCommandEnabler& ce) { ce.Enable(CanSave()); }
void KymarDocMan::CeFileSaveAs(TCommandEnabler& ce) { ce.Enable(CanSave()); }

void KymarDocMan::SavedUnderNewName(DKymarDocument& document) { PostEvent(dnRename, document); }

// ---- the handler tree ----------------------------------------------------------------------

DocumentMessageHandler* KymarDocMan::GetDocumentHandler(TDocument& document)
{
    // Handlers are kept by root document, so a child gets the handler of its root. One is made on
    // the first request.
    TDocument& root = document.RootDocument();
    for (auto& [owner, handler] : m_documentHandlers)
        if (owner == &root)
            return handler.get();
    // Only a recording that is still in the manager's list gets a new handler. A late request for
    // a document that has left the list gives null instead of an entry that nothing would remove.
    const auto& listed = GetDocuments();
    if (!dynamic_cast<DKymarDocument*>(&root) || std::find(listed.begin(), listed.end(), &root) == listed.end())
        return nullptr;
    // The handler lives in its own allocation, so pointers handed out earlier stay valid when the
    // vector grows. The root handler must exist by now, as the new one is placed below it.
    m_documentHandlers.emplace_back(&root, std::make_unique<DocumentMessageHandler>(m_rootHandler->HandlerFace()));
    return m_documentHandlers.back().second.get();
}

void KymarDocMan::PostEvent(int id, TDocument& doc)
{
    // The base class goes first, so whoever it tells about a closing document can still reach that
    // document's handler.
    TDocManager::PostEvent(id, doc);
    if (id != dnClose)
        return;
    // The document's views went before it; its handler has no one left below it.
    auto found = std::find_if(m_documentHandlers.begin(), m_documentHandlers.end(),
                              [&doc](const auto& entry) { return entry.first == &doc; });
    if (found != m_documentHandlers.end())
        m_documentHandlers.erase(found);
}

// ---- IDocManager -------------------------------------------------------------------------

HRESULT KymarDocMan::GetActiveDocument(IDocument** document)
{
    if (!document)
        return E_POINTER;
    *document = m_activeDocument;
    if (*document)
        (*document)->AddRef();
    return S_OK;
}

// The two settings hold for this one creation and are put back afterwards, so a request through
// COM does not change what the next New command uses.
TDocument* KymarDocMan::CreateNewWith(int32_t settingsSource, bool closeActive, DWORD flags)
{
    const int32_t source = std::exchange(m_settingsSource, settingsSource);
    const bool close = std::exchange(m_closeActiveAfterNew, closeActive);
    // The qualified name calls the base class's version, not the CreateAnyDoc of this class.
    TDocument* doc = TDocManager::CreateAnyDoc(nullptr, flags);
    m_settingsSource = source;
    m_closeActiveAfterNew = close;
    return doc;
}

HRESULT KymarDocMan::CreateNewDocument(IDocument** document) { return CreateNewDocumentEx(0, document); }

HRESULT KymarDocMan::CreateNewDocumentEx(ULONG flags, IDocument** document)
{
    if (!document)
        return E_POINTER;
    *document = nullptr;
    // The flags carry three things: the low four bits are the settings source, and the top two
    // bits are the switches below. For 0x80000003 the source is 3, the active document is to be
    // closed and a wrapper is made.
    constexpr ULONG kNoWrapperBit = 0x40000000;
    constexpr ULONG kCloseBit = 0x80000000;
    const DWORD creation = (flags & kNoWrapperBit) ? (kCreateNew | kCreateNoWrapper) : kCreateNew;
    TDocument* doc = CreateNewWith(static_cast<int32_t>(flags & 0xF), (flags & kCloseBit) != 0, creation);
    DKymarDocument* recording = RecordingOf(doc);
    if (!recording)
        return E_FAIL;
    *document = FrameworkDocument(*recording);
    // The reference belongs to the caller, while the document itself stays with the manager.
    if (*document)
        (*document)->AddRef();
    return S_OK;
}

HRESULT KymarDocMan::OpenDocument(const char16_t* path, ULONG flags, int32_t mode, IDocument** document)
{
    if (document)
        *document = nullptr;
    TDocTemplate* tpl = path ? MatchTemplateByPath(path) : nullptr;
    if (!tpl || tpl->IsFlagSet(kTemplateInternal))
        return E_FAIL;
    // A negative mode opens only a file that exists, and S_FALSE tells the caller that it does
    // not. With other modes a missing file goes on to CreateDocument.
    if (mode < 0 && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return S_FALSE;
    constexpr int32_t kNoActivationBit = 0x40000000;
    // CreateDocument reads this member when the path is open already, so it is set just for that
    // call. A mode of -1 has every bit set and so asks for both: an existing file and no
    // activation.
    m_openWithoutActivation = (mode & kNoActivationBit) != 0;
    TDocument* doc = CreateDocument(tpl, path, nullptr, flags);
    m_openWithoutActivation = false;
    DKymarDocument* recording = RecordingOf(doc);
    if (!doc)
        return E_FAIL;
    // A document that is no recording still counts as opened: the result is S_OK and the output
    // stays null, so callers have to test the pointer as well.
    if (document && recording) {
        *document = FrameworkDocument(*recording);
        if (*document)
            (*document)->AddRef();
    }
    return S_OK;
}

HRESULT KymarDocMan::GetDocumentCount(int32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = GetDocumentCount();
    return S_OK;
}

HRESULT KymarDocMan::EnumDocuments(IEnumDocuments** documents)
{
    if (!documents)
        return E_POINTER;
    std::vector<Kel::COMPtr<IDocument>> faces;
    // Documents that are no recordings or have no framework face are left out, so the enumerator
    // can give fewer than GetDocumentCount reports.
    for (TDocument* doc : GetDocuments())
        if (auto* recording = dynamic_cast<DKymarDocument*>(doc))
            if (IDocument* face = FrameworkDocument(*recording))
                faces.emplace_back(face);
    *documents = new DocumentEnumerator(std::move(faces), 0);
    return S_OK;
}

HRESULT KymarDocMan::FindDocument(const char16_t* path, IDocument** document)
{
    if (!document)
        return E_POINTER;
    *document = nullptr;
    // The search gives the first document with the path; if that one is no recording the answer is
    // E_FAIL, as when nothing is found.
    DKymarDocument* recording = RecordingOf(FindDocument(path));
    IDocument* face = recording ? FrameworkDocument(*recording) : nullptr;
    if (!face)
        return E_FAIL;
    *document = face;
    face->AddRef();
    return S_OK;
}

HRESULT KymarDocMan::AddTopLevelDocument(IDocument* document)
{
    // There is one place, not a list: the document reported last is the active one, and null
    // clears it.
    m_activeDocument = document;
    return S_OK;
}

HRESULT KymarDocMan::DocumentClosing(IDocument* document)
{
    // Only the active document is forgotten; the closing of another one leaves the active one as
    // it is.
    if (m_activeDocument == document)
        m_activeDocument = nullptr;
    return S_OK;
}

// An object that leads to no recording gives S_OK, as there is nothing to close. S_FALSE means
// that the document refused and E_FAIL that closing it failed; in both cases it lives on.
HRESULT KymarDocMan::CloseDocument(IUnknown* object)
{
    if (!object)
        return E_INVALIDARG;
    DKymarDocument* document = DocDataInfo::DocumentOf(object);
    if (!document)
        return S_OK;
    if (!document->CanClose())
        return S_FALSE;
    if (document->IsOpen() && !document->Close()) {
        PostDocError(*document, IDS_UNABLECLOSE, MB_OK);
        return E_FAIL;
    }
    delete document;
    return S_OK;
}

HRESULT KymarDocMan::IsClosing(VARIANT_BOOL* closing)
{
    // Either way of closing counts. The answer is in the return value too, so the output may be
    // null.
    const bool yes = m_closingNormally || m_closingWithoutCancel;
    if (closing)
        *closing = yes ? VARIANT_TRUE : VARIANT_FALSE;
    return yes ? S_OK : S_FALSE;
}

HRESULT KymarDocMan::GetAboutText(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    // The string is local and gives up its share on return, so the reference taken below is what
    // keeps the text alive for the caller. Without a heap the text is empty, not an error.
    Kel::String line;
    if (m_heap) {
        line = Kel::String(u"Disk buffer file: ");
        line += m_heap->FilePath();
    }
    *text = line.Interface();
    (*text)->AddRef();
    return S_OK;
}

} // namespace Kymar
