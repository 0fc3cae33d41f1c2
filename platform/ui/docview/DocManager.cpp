/*
 * Runs the File commands over a list of document templates and a list of open documents. New and
 * open both go through CreateAnyDoc, which settles the template and path, then CreateDoc, which
 * builds the document, and InitDoc, which names it, opens it if asked and gives it a view. Saving
 * under a new name goes through SelectSave, which shares the path dialog with opening. Choices
 * among templates are passed back as positions counted from 1, with 0 for none. Commands act on
 * the document that has the focus, and the main window is told of new and renamed documents by
 * message.
 */
#include "platform/ui/docview/DocManager.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <iterator>

#include "platform/resource/Resource.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommandEnabler.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/docview/DocDialogs.h"
#include "platform/ui/docview/FileName.h"
#include "platform/ui/internal/DocManagerLink.h"
#include "platform/ui/internal/Native.h"

namespace {

// Fallback for when the application has no manager of its own. The first manager made takes this
// place and clears it when destroyed; later ones leave it alone.
TDocManager* g_docManager = nullptr;

// The manager's own texts, for an application whose table has none of its own.
constexpr resource::StringResource kDefaultTexts[] = {
    {IDS_UNTITLED, u"Untitled"},
    {IDS_UNABLEOPEN, u"The file could not be opened."},
    {IDS_UNABLECLOSE, u"The file could not be closed."},
    {IDS_READERROR, u"The file could not be read."},
    {IDS_WRITEERROR, u"The file could not be written."},
    {IDS_DOCCHANGED, u"The file has changed. Do you want to save the changes?"},
    {IDS_NOTCHANGED, u"The file has not changed."},
    {IDS_NODOCMANAGER, u"There is no document manager."},
    {IDS_NOMEMORYFORVIEW, u"There is not enough memory for the view."},
    {IDS_DUPLICATEDOC, u"The file is already open."},
    {IDS_NOTEMPLATE, u"No document template matches the file."},
    {IDS_REVERTQUERY, u"Do you want to go back to the last saved version of the file?"},
};

// Folds only A to Z; other letters, accented ones included, must match exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Wildcards '*' and '?' over a file name, without regard to case.
bool MatchesPattern(std::u16string_view name, std::u16string_view pattern)
{
    // starP is the place of the last star met in the pattern, and starN is where in the name the
    // text after that star is currently being tried.
    size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || Lower(pattern[p]) == Lower(name[n]))) {
            ++n, ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            // On a mismatch the last star swallows one more character and the rest is tried again.
            // For "a.tar.gz" against "*.gz", the first dot fails at "t", and the search moves on
            // until the second dot is followed by "gz".
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern may only be stars, which also match
    // nothing.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

std::u16string Trimmed(std::u16string_view text)
{
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    return std::u16string(text);
}

std::u16string Folded(std::u16string_view text)
{
    std::u16string out(text);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

HWND FocusWindow()
{
    // The widget with the focus may be an inner Qt part without a window record, so the search
    // climbs to the nearest ancestor that has one. The result is null when nothing in the
    // application is focused or active.
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        focus = QApplication::activeWindow();
    for (QWidget* w = focus; w; w = w->parentWidget())
        if (ui_detail::WindowRec* rec = ui_detail::FindByWidget(w))
            return rec->handle;
    return nullptr;
}

}  // namespace

TDocManager* GetDocManagerObject()
{
    // The application's own manager goes before the global one.
    if (TApplication* app = GetApplicationObject(); app && app->GetDocManager())
        return app->GetDocManager();
    return g_docManager;
}

DEFINE_RESPONSE_TABLE(TDocManager)
    EV_COMMAND(CM_FILENEW, CmFileNew),
    EV_COMMAND(CM_FILEOPEN, CmFileOpen),
    EV_COMMAND(CM_FILESAVE, CmFileSave),
    EV_COMMAND(CM_FILESAVEAS, CmFileSaveAs),
    EV_COMMAND(CM_FILEREVERT, CmFileRevert),
    EV_COMMAND(CM_FILECLOSE, CmFileClose),
    EV_COMMAND_ENABLE(CM_FILENEW, CeFileNew),
    EV_COMMAND_ENABLE(CM_FILEOPEN, CeFileOpen),
    EV_COMMAND_ENABLE(CM_FILESAVE, CeFileSave),
    EV_COMMAND_ENABLE(CM_FILESAVEAS, CeFileSaveAs),
    EV_COMMAND_ENABLE(CM_FILEREVERT, CeFileRevert),
    EV_COMMAND_ENABLE(CM_FILECLOSE, CeFileClose),
    EV_MESSAGE(WM_OWLCANCLOSE, EvCanClose),
END_RESPONSE_TABLE;

TDocManager::TDocManager(int mode, TApplication* app) : m_mode(mode), m_app(app)
{
    // Being static, the registration happens once, when the first manager is made, and later
    // managers share it.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                 std::span(kDefaultTexts));
    // The application reaches its manager's table through this (it cannot name the class).
    ui_detail::SetDocManagerLink([](TDocManager* manager) -> TEventHandler* { return manager; });
    if (!g_docManager)
        g_docManager = this;
    // Picks up the templates that already existed before this manager.
    for (TDocTemplate* tpl : TDocTemplate::StaticTemplates())
        AttachTemplate(*tpl);
}

TDocManager::~TDocManager()
{
    // The loop takes nothing off m_documents itself. It relies on the deletion of a document
    // removing it from the list, and would not end otherwise.
    while (!m_documents.empty()) {
        TDocument* doc = m_documents.front();
        if (doc->IsOpen())
            doc->Close();
        delete doc;
    }
    // The templates are not deleted here and may live on, so their pointers back to this manager
    // must be cleared.
    for (TDocTemplate* tpl : m_templates)
        tpl->SetDocManager(nullptr);
    if (g_docManager == this)
        g_docManager = nullptr;
    ui_detail::DocManagerGone(this);
}

TApplication* TDocManager::GetApplication() const { return m_app ? m_app : GetApplicationObject(); }

HWND TDocManager::MainWindowHandle() const
{
    TApplication* app = GetApplication();
    TWindow* main = app ? app->GetMainWindow() : nullptr;
    return main ? main->GetHandle() : nullptr;
}

std::u16string TDocManager::LoadText(UINT sid) const
{
    // The text is looked up in the application's module, then without a module, then in the
    // built-in table. An unknown id still gives something to show: 1234 becomes "Error 1234".
    TApplication* app = GetApplication();
    std::u16string text = resource::LoadText(app ? app->GetHandle() : nullptr, sid);
    if (text.empty() && app)
        text = resource::LoadText(nullptr, sid);
    if (!text.empty())
        return text;
    for (const resource::StringResource& entry : kDefaultTexts)
        if (entry.id == sid)
            return entry.text;
    return u"Error " + ui_detail::FromQString(QString::number(sid));
}

void TDocManager::AttachTemplate(TDocTemplate& tpl)
{
    // Attaching a template twice has no effect, so it appears only once in the lists offered to
    // the user.
    if (std::find(m_templates.begin(), m_templates.end(), &tpl) != m_templates.end())
        return;
    m_templates.push_back(&tpl);
    tpl.SetDocManager(this);
}

void TDocManager::DeleteTemplate(TDocTemplate& tpl)
{
    // Only the link is undone; the template object itself is not destroyed. Its back pointer is
    // cleared only if it still names this manager.
    m_templates.erase(std::remove(m_templates.begin(), m_templates.end(), &tpl), m_templates.end());
    if (tpl.GetDocManager() == this)
        tpl.SetDocManager(nullptr);
}

// ---- the File operations ------------------------------------------------------------------

void TDocManager::FileNew() { CreateAnyDoc(nullptr, dtNewDoc); }

void TDocManager::FileOpen() { CreateAnyDoc(nullptr, 0); }

void TDocManager::FileSave()
{
    TDocument* doc = GetCurrentDoc();
    if (!doc)
        return;
    // The missing path is checked before the dirty state, so a new document can be saved under a
    // name even when nothing in it has changed.
    if (doc->GetDocPath().empty()) {
        FileSaveAs();
        return;
    }
    if (!doc->IsDirty()) {
        PostDocError(*doc, IDS_NOTCHANGED);
        return;
    }
    if (!doc->Commit())
        PostDocError(*doc, IDS_WRITEERROR);
}

void TDocManager::FileSaveAs()
{
    TDocument* doc = GetCurrentDoc();
    // SelectSave must come first, because it gives the document the path and template it is then
    // written with. A cancelled dialog ends the command without a message.
    if (!doc || !SelectSave(*doc))
        return;
    if (!doc->Commit(true))
        PostDocError(*doc, IDS_WRITEERROR);
}

void TDocManager::FileRevert()
{
    TDocument* doc = GetCurrentDoc();
    // A document that has no path has no saved version to go back to.
    if (!doc || doc->GetDocPath().empty())
        return;
    if (!doc->IsDirty()) {
        PostDocError(*doc, IDS_NOTCHANGED);
        return;
    }
    if (PostDocError(*doc, IDS_REVERTQUERY, MB_YESNO) == IDYES)
        doc->Revert();
}

void TDocManager::FileClose()
{
    TDocument* doc = GetCurrentDoc();
    if (!doc)
        return;
    // The whole tree of documents is closed from its root, even when the focus is in a child
    // document. The order matters: ask first, then close, and delete only after the close has
    // succeeded.
    TDocument& root = doc->RootDocument();
    if (!root.CanClose())
        return;
    if (root.IsOpen() && !root.Close()) {
        PostDocError(root, IDS_UNABLECLOSE);
        return;
    }
    delete &root;
}

// Without a list GetNewTemplates only counts, so the command is enabled as soon as one visible
// template could make a new document.
void TDocManager::CeFileNew(TCommandEnabler& ce) { ce.Enable(GetNewTemplates(nullptr, 0, true) > 0); }

void TDocManager::CeFileOpen(TCommandEnabler& ce) { ce.Enable(GetNewTemplates(nullptr, 0, false) > 0); }

void TDocManager::CeFileSave(TCommandEnabler& ce)
{
    TDocument* doc = GetCurrentDoc();
    // dmSaveEnable keeps the command available for an unchanged document; FileSave then answers
    // that nothing has changed.
    ce.Enable(doc && ((m_mode & dmSaveEnable) || doc->IsDirty()));
}

void TDocManager::CeFileSaveAs(TCommandEnabler& ce) { ce.Enable(GetCurrentDoc() != nullptr); }

void TDocManager::CeFileRevert(TCommandEnabler& ce)
{
    TDocument* doc = GetCurrentDoc();
    ce.Enable(doc && !(m_mode & dmNoRevert) && !doc->GetDocPath().empty() && doc->IsDirty());
}

void TDocManager::CeFileClose(TCommandEnabler& ce) { ce.Enable(GetCurrentDoc() != nullptr); }

LRESULT TDocManager::EvCanClose(WPARAM, LPARAM) { return CanClose() ? TRUE : FALSE; }

// ---- creating documents --------------------------------------------------------------------

TDocument* TDocManager::GetCurrentDoc()
{
    // The current document is the first one in the list that claims the focused window, so there
    // is none while the focus is outside the documents' windows.
    const HWND focus = FocusWindow();
    if (!focus)
        return nullptr;
    for (TDocument* doc : m_documents)
        if (doc->HasFocus(focus))
            return doc;
    return nullptr;
}

TDocument* TDocManager::CreateAnyDoc(const char16_t* path, DWORD flags)
{
    // The list has room for all templates, so GetNewTemplates cannot stop early for lack of space.
    std::vector<TDocTemplate*> list(m_templates.size());
    const int count = GetNewTemplates(list.data(), int(list.size()), (flags & dtNewDoc) != 0);
    if (count == 0)
        return nullptr;
    if (flags & dtNewDoc) {
        // A single template needs no choice. The result counts from 1, hence the subtraction when
        // the list is read.
        const int chosen = count == 1 ? 1 : SelectDocType(list.data(), count);
        return chosen > 0 ? CreateDoc(list[chosen - 1], nullptr, nullptr, flags) : nullptr;
    }
    std::u16string chosenPath = path ? path : u"";
    TDocTemplate* tpl = nullptr;
    // Without a path, the dialog supplies both the path and the template, through the filter the
    // user confirmed. With a path, the first template whose filter fits is taken.
    if (chosenPath.empty()) {
        std::vector<char16_t> buffer(kMaxDocPath, 0);
        const int chosen = SelectDocPath(list.data(), count, buffer.data(), int(buffer.size()), flags);
        if (chosen <= 0)
            return nullptr;
        chosenPath = buffer.data();
        tpl = list[chosen - 1];
    } else {
        tpl = MatchTemplate(chosenPath.c_str());
    }
    if (!tpl)
        return nullptr;
    // A file can be open only once through this route. This is checked before CreateDoc, which in
    // single-document mode would already close the open document.
    if (TDocument* open = FindDocument(chosenPath.c_str())) {
        PostDocError(*open, IDS_DUPLICATEDOC);
        return nullptr;
    }
    return CreateDoc(tpl, chosenPath.c_str(), nullptr, flags);
}

TView* TDocManager::CreateAnyView(TDocument& doc, DWORD)
{
    return CreateView(doc);
}

TDocument* TDocManager::CreateDoc(TDocTemplate* tpl, const char16_t* path, TDocument* parent, DWORD flags)
{
    // CreatingDoc can ask the user about the open document and delete it, so this has to be
    // settled before the new one is built.
    if (!tpl || !CreatingDoc(tpl))
        return nullptr;
    // A document without a parent is constructed under this temporary one, which carries the
    // manager. It is destroyed when CreateDoc returns, after InitDoc has finished, so nothing may
    // hold on to it beyond that.
    TDocument carrier(this);
    TDocument* doc = tpl->ConstructDoc(parent ? parent : &carrier);
    if (!doc)
        return nullptr;
    // The template must be set before InitDoc, which deletes a document that has none.
    doc->SetTemplate(tpl);
    return InitDoc(doc, path, flags);
}

TDocument* TDocManager::InitDoc(TDocument* doc, const char16_t* path, DWORD flags)
{
    // From here the document belongs to this method: where it gives up it deletes the document and
    // returns null, so the caller must not use the old pointer after a failure.
    if (!doc)
        return nullptr;
    TDocTemplate* tpl = doc->GetTemplate();
    if (!tpl) {
        delete doc;
        return nullptr;
    }
    // The flags are combined by exclusive or, so a flag passed by the caller reverses the
    // template's setting. If the template has dtAutoOpen, passing 0 opens the document, while
    // passing dtAutoOpen as well leaves it closed.
    flags ^= tpl->GetFlags();
    if (flags & dtNewDoc) {
        doc->SetDocPath(nullptr);
        // New documents are told apart by a number added directly to the text, as in "Untitled3".
        const std::u16string title = LoadText(IDS_UNTITLED) + ui_detail::FromQString(QString::number(NextUntitledIndex()));
        doc->SetTitle(title.c_str());
        if (!doc->InitDoc()) {
            PostDocError(*doc, IDS_UNABLEOPEN);
            delete doc;
            return nullptr;
        }
    } else {
        std::u16string chosen = path ? path : u"";
        if (chosen.empty()) {
            // The dialog needs a file pattern to offer, so a template without a filter cannot ask
            // for a path.
            if (tpl->GetFileFilter().empty()) {
                delete doc;
                return nullptr;
            }
            std::vector<char16_t> buffer(kMaxDocPath, 0);
            TDocTemplate* one[] = {tpl};
            if (SelectDocPath(one, 1, buffer.data(), int(buffer.size()), flags) == 0) {
                delete doc;
                return nullptr;
            }
            chosen = buffer.data();
        }
        // The path is set before InitDoc and Open are called, so both can use it.
        doc->SetDocPath(chosen.c_str());
        tpl->UpdateDirectory(chosen.c_str());
        if (!doc->InitDoc()) {
            PostDocError(*doc, IDS_UNABLEOPEN);
            delete doc;
            return nullptr;
        }
        if (flags & dtAutoOpen) {
            // Documents open for reading only, unless dtNoReadOnly is set after the flags have
            // been combined.
            const int mode = (flags & dtNoReadOnly) ? ofReadWrite : ofRead;
            if (!doc->Open(mode)) {
                PostDocError(*doc, IDS_UNABLEOPEN);
                delete doc;
                return nullptr;
            }
        }
    }
    // The main window hears of the document before its view is made, and also when no view is
    // wanted.
    PostEvent(dnCreate, *doc);
    if (flags & dtNoAutoView)
        return doc;
    // A document whose view could not be made is still returned, unless dtAutoDelete is set.
    // Callers can therefore get a document without a view.
    if (!CreateView(*doc) && (flags & dtAutoDelete)) {
        PostDocError(*doc, IDS_NOMEMORYFORVIEW);
        if (doc->IsOpen())
            doc->Close();
        delete doc;
        return nullptr;
    }
    return doc;
}

TView* TDocManager::CreateView(TDocument& doc, TDocTemplate* tpl)
{
    if (!tpl)
        tpl = doc.GetTemplate();
    return tpl ? tpl->CreateView(doc) : nullptr;
}

bool TDocManager::CreatingDoc(TDocTemplate* tpl)
{
    if (!tpl)
        return false;
    // Outside single-document mode, or with nothing open, there is nothing to clear away first.
    if (!(m_mode & dmSDI) || m_documents.empty())
        return true;
    // One document at a time: the open one must go first.
    TDocument* open = m_documents.front();
    // A refusal to close the open document also stops the new one, and nothing has been changed by
    // then.
    if (!open->CanClose())
        return false;
    if (open->IsOpen())
        open->Close();
    delete open;
    return true;
}

TDocument* TDocManager::FindDocument(const char16_t* path)
{
    const std::u16string wanted = Folded(path ? path : u"");
    for (TDocument* doc : m_documents) {
        // An empty path finds the first document without a path. Otherwise paths are compared as
        // text without regard to ASCII case, so two different spellings of one location count as
        // different files.
        if (wanted.empty() ? doc->GetDocPath().empty() : Folded(doc->GetDocPath()) == wanted)
            return doc;
    }
    return nullptr;
}

TDocTemplate* TDocManager::MatchTemplate(const char16_t* path)
{
    // The first fitting template wins, so the order in which templates were attached decides when
    // filters overlap.
    for (TDocTemplate* tpl : m_templates)
        if (tpl->IsVisible() && !tpl->GetFileFilter().empty() && IsAMatch(path, tpl->GetFileFilter().c_str()))
            return tpl;
    return nullptr;
}

int TDocManager::GetNewTemplates(TDocTemplate** list, int size, bool newDoc)
{
    int count = 0;
    for (TDocTemplate* tpl : m_templates) {
        // A read-only template can open files but not start new ones, so it is left out only when
        // newDoc is set.
        if (!tpl->IsVisible() || (newDoc && tpl->IsFlagSet(dtReadOnly)))
            continue;
        // The size limits the count only when a list is given; with a null list all suitable
        // templates are counted.
        if (list && count >= size)
            break;
        if (list)
            list[count] = tpl;
        ++count;
    }
    return count;
}

int TDocManager::GetSaveTemplates(TDocTemplate** list, int size, TDocument& doc, bool sameDoc)
{
    int count = 0;
    for (TDocTemplate* tpl : m_templates) {
        // Saving needs a template that can write and a filter to show in the dialog. With sameDoc
        // it must also accept this kind of document.
        if (!tpl->IsVisible() || tpl->IsFlagSet(dtReadOnly) || tpl->GetFileFilter().empty())
            continue;
        if (sameDoc && !tpl->IsMyKindOfDoc(doc))
            continue;
        if (list && count >= size)
            break;
        if (list)
            list[count] = tpl;
        ++count;
    }
    return count;
}

bool TDocManager::SelectSave(TDocument& doc)
{
    std::vector<TDocTemplate*> list(m_templates.size());
    const int count = GetSaveTemplates(list.data(), int(list.size()), doc, true);
    if (count == 0)
        return false;
    std::vector<char16_t> buffer(kMaxDocPath, 0);
    // The present path is offered as the proposed name. At most one character less than the buffer
    // is copied, so the zero at its end remains.
    std::copy_n(doc.GetDocPath().begin(), std::min<size_t>(doc.GetDocPath().size(), buffer.size() - 1), buffer.begin());
    const int chosen = SelectDocPath(list.data(), count, buffer.data(), int(buffer.size()), 0, true, &doc);
    if (chosen <= 0)
        return false;
    // Choosing the document's own path again is allowed; only a path held by another open document
    // is refused.
    if (TDocument* other = FindDocument(buffer.data()); other && other != &doc) {
        PostDocError(doc, IDS_DUPLICATEDOC);
        return false;
    }
    // The filter chosen in the dialog can change the template too. Both are replaced before the
    // main window is told of the new name.
    doc.SetTemplate(list[chosen - 1]);
    doc.SetDocPath(buffer.data());
    PostEvent(dnRename, doc);
    return true;
}

int TDocManager::SelectDocPath(TDocTemplate** list, int count, char16_t* path, int bufferLength, DWORD flags, bool save,
                               TDocument*)
{
    // Returns the chosen template's position counted from 1, or 0 for bad arguments or a cancelled
    // dialog. The path buffer is used both ways: it proposes a name and receives the chosen one.
    if (!list || count <= 0 || !path || bufferLength <= 0)
        return 0;
    // The template marked dtSelected comes up first, and without a mark the first one in the list
    // does.
    int preselected = 0;
    for (int i = 0; i < count; ++i)
        if (list[i]->IsFlagSet(dtSelected)) {
            preselected = i;
            break;
        }
    TDocTemplate& first = *list[preselected];
    constexpr DWORD kDialogFlagBits = 0x00FFFFFF;  // the OFN_ part of template flags
    const std::u16string filter = DescribeTemplates(list, count, save);
    // The dialog counts filters from 1, hence the added one. The filter text must have one pair
    // for each list entry in the same order, because the confirmed index is used as a position in
    // the list.
    TDvOpenSaveData data((flags | first.GetFlags()) & kDialogFlagBits, filter.c_str(), nullptr,
                         first.GetDirectory().c_str(), first.GetDefaultExt().c_str(), preselected + 1, list, count);
    data.FileName = path;
    data.MaxPath = bufferLength;
    TWindow* parent = nullptr;
    if (TApplication* app = GetApplication())
        parent = app->GetMainWindow();
    int result = IDCANCEL;
    if (save) {
        TDvFileSaveDialog dialog(parent, data);
        result = dialog.Execute();
    } else {
        TDvFileOpenDialog dialog(parent, data);
        result = dialog.Execute();
    }
    if (result != IDOK || data.FileName.empty())
        return 0;
    // An index outside the list is moved to the nearest end: with three templates, 0 becomes 1 and
    // 7 becomes 3.
    const int chosen = std::clamp(data.FilterIndex, 1, count);
    // Moves the mark to the confirmed template, so the next dialog over these templates starts
    // with it.
    for (int i = 0; i < count; ++i)
        if (i == chosen - 1)
            list[i]->SetFlag(dtSelected);
        else
            list[i]->ClearFlag(dtSelected);
    // A name too long for the buffer is cut, with one place kept for the closing zero.
    const size_t n = std::min<size_t>(data.FileName.size(), size_t(bufferLength) - 1);
    std::copy_n(data.FileName.begin(), n, path);
    path[n] = 0;
    return chosen;
}

int TDocManager::SelectDocType(TDocTemplate** list, int count)
{
    // No question is asked: the template marked by an earlier dialog is used, or else the first.
    for (int i = 0; i < count; ++i)
        if (list[i]->IsFlagSet(dtSelected))
            return i + 1;
    return count > 0 ? 1 : 0;
}

bool TDocManager::FlushDoc(TDocument& doc)
{
    // A true result means the document may go: it was clean, already discarded, saved or reverted.
    // Each failed attempt to save returns to the question, so the user can still choose No or
    // Cancel.
    while (doc.IsDirty() && !doc.IsDiscarded()) {
        switch (PostDocError(doc, IDS_DOCCHANGED, MB_YESNOCANCEL)) {
        case IDYES:
            // Leaving the save dialog without a path goes back to the question rather than
            // cancelling the close.
            if (doc.GetDocPath().empty() && !SelectSave(doc))
                continue;
            if (doc.Commit())
                return true;
            PostDocError(doc, IDS_WRITEERROR);
            continue;
        case IDNO:
            // Choosing No takes back the changes and marks the document as discarded, so a later
            // call does not ask about it again.
            if (doc.Revert(true)) {
                doc.SetDiscarded();
                return true;
            }
            return false;
        default:
            return false;
        }
    }
    return true;
}

bool TDocManager::CanClose()
{
    // The first document that refuses ends the round, and those after it are not asked.
    for (TDocument* doc : m_documents)
        if (!doc->CanClose())
            return false;
    return true;
}

UINT TDocManager::PostDocError(TDocument& doc, UINT sid, UINT choice)
{
    const std::u16string text = LoadText(sid);
    // The caption is the title if there is one, then the file name without its folder, then the
    // text for an untitled document.
    std::u16string caption = doc.GetTitle();
    if (caption.empty())
        caption = TFileName(doc.GetDocPath()).GetParts(TFileName::FileExt);
    if (caption.empty())
        caption = LoadText(IDS_UNTITLED);
    // MB_TYPEMASK singles out the button set. A plain OK box is a notice and gets the exclamation
    // mark, while a box with a choice, such as MB_YESNO, gets the question mark.
    const UINT icon = (choice & MB_TYPEMASK) == MB_OK ? MB_ICONEXCLAMATION : MB_ICONQUESTION;
    return UINT(MessageBox(MainWindowHandle(), text.c_str(), caption.c_str(), choice | icon | MB_TASKMODAL));
}

void TDocManager::PostEvent(int id, TDocument& doc)
{
    // SendMessage returns only after the main window has handled the event, so the document
    // pointer is valid throughout. Without a main window the event is dropped.
    if (HWND main = MainWindowHandle())
        SendMessage(main, WM_OWLDOCUMENT, WPARAM(id), reinterpret_cast<LPARAM>(&doc));
}

void TDocManager::PostEvent(int id, TView& view)
{
    if (HWND main = MainWindowHandle())
        SendMessage(main, WM_OWLVIEW, WPARAM(id), reinterpret_cast<LPARAM>(&view));
}

int TDocManager::GetTemplateDescription(TDocTemplate** list, int count, char16_t* buffer, int size, bool save)
{
    // The result is the full length even when the buffer is missing or too small, so a caller can
    // measure first. A text of 30 characters with a size of 10 copies 9 and a zero, and returns
    // 30.
    const std::u16string text = DescribeTemplates(list, count, save);
    if (buffer && size > 0) {
        const size_t n = std::min<size_t>(text.size(), size_t(size) - 1);
        std::copy_n(text.begin(), n, buffer);
        buffer[n] = 0;
    }
    return int(text.size());
}

std::u16string TDocManager::DescribeTemplates(TDocTemplate** list, int count, bool save)
{
    std::u16string text;
    for (int i = 0; list && i < count; ++i) {
        TDocTemplate* tpl = list[i];
        // Skipping an entry shifts the later filters against the list, so SelectDocPath needs a
        // list without such entries. GetSaveTemplates already leaves out read-only templates.
        if (!tpl || (save && tpl->IsFlagSet(dtReadOnly)))
            continue;
        // Each template adds a pair, such as "Text files|*.txt|", which is the form the dialog
        // takes its filters in.
        text += tpl->GetDescription() + u"|" + tpl->GetFileFilter() + u"|";
    }
    return text;
}

bool TDocManager::IsAMatch(const char16_t* path, const char16_t* filter)
{
    if (!path || !filter)
        return false;
    // Only the file name with its extension is compared, so the folders in the path cannot affect
    // the match.
    const std::u16string name = TFileName(path).GetParts(TFileName::FileExt);
    const bool hasDot = name.find(u'.') != std::u16string::npos;
    std::u16string_view rest = filter;
    while (!rest.empty()) {
        // Patterns are separated by semicolons, and spaces around them do not count: "*.txt;
        // *.log" gives "*.txt" and "*.log". Empty pieces are skipped, and an empty filter matches
        // nothing.
        const size_t cut = rest.find(u';');
        const std::u16string pattern = Trimmed(rest.substr(0, cut));
        rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + 1);
        if (pattern.empty())
            continue;
        // "*.*" takes names without an extension too, as the shell's patterns do.
        if (pattern == u"*.*" || MatchesPattern(name, pattern) || (!hasDot && pattern.ends_with(u".*") &&
                                                                   MatchesPattern(name, std::u16string_view(pattern).substr(0, pattern.size() - 2))))
            return true;
    }
    return false;
}
