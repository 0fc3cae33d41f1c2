/*
 * Implements the ownership and messaging between documents, their views and their streams. Views
 * and streams enter themselves in the document's lists when constructed and leave them when
 * destroyed, while a document enters either its parent's list or the manager's. Commit, Revert and
 * the dirty check go through the child documents first and then reach the views as notifications,
 * which each view looks up in its response table. Whenever a view comes into use or goes, or the
 * title changes, the remaining views are titled afresh.
 */
#include "platform/ui/docview/Document.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/Window.h"
#include "platform/ui/docview/DocManager.h"
#include "platform/ui/docview/DocTemplate.h"

namespace {

// Both tables follow the order of the property enum, which starts at 1, so property i is at i - 1.
constexpr const char16_t* kPropertyNames[] = {u"DocumentClass", u"TemplateName", u"ViewCount", u"StoragePath",
                                              u"DocumentTitle"};
constexpr int kPropertyFlags[] = {pfGetText | pfConstant, pfGetText | pfConstant, pfGetBinary | pfGetText,
                                  pfGetText | pfSettable, pfGetText | pfSettable};

// The length includes the terminating zero, which the result leaves out: "Notes" with length 4
// copies "Not" and returns 3.
int CopyText(const std::u16string& text, void* dest, int length)
{
    if (!dest || length <= 0)
        return 0;
    const int n = std::min<int>(int(text.size()), length - 1);
    auto* out = static_cast<char16_t*>(dest);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
    return n;
}

std::u16string DecimalText(int value)
{
    std::u16string text;
    // Takes digits from the right and puts each in front: 42 gives "2", then "42". The test comes
    // after the insert so that 0 still gives "0"; negative values count as 0.
    for (unsigned v = unsigned(std::max(value, 0));; v /= 10) {
        text.insert(text.begin(), char16_t(u'0' + v % 10));
        if (v < 10)
            break;
    }
    return text;
}

bool IsWindowOrChild(HWND window, HWND hwnd)
{
    // GetParent answers the owner for a popup window, so a dialog owned by the view's window
    // counts as inside it too.
    for (HWND h = hwnd; h; h = GetParent(h))
        if (h == window)
            return true;
    return false;
}

template <typename T>
void Remove(std::vector<T*>& list, T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

// ---- streams ---------------------------------------------------------------------------

TStream::TStream(TDocument& doc, const char16_t* name, int mode) : m_doc(doc), m_name(name ? name : u""), m_mode(mode)
{
    doc.AttachStream(*this);
}

TStream::~TStream() { m_doc.DetachStream(*this); }

// ---- views -----------------------------------------------------------------------------

TView::TView(TDocument& doc) : m_doc(&doc), m_id(0) { doc.AttachView(*this); }

TView::~TView()
{
    TDocument* doc = m_doc;
    // The document has already unlinked a view that it deletes itself, and there is nothing to
    // leave then.
    if (!doc)
        return;
    m_doc = nullptr;
    // A true result means that this was the last view, so the document's destructor finds no view
    // left to delete.
    if (doc->DetachView(*this))
        delete doc;
}

bool TView::SetDocTitle(const char16_t* docName, int index)
{
    TWindow* window = GetWindow();
    if (!window)
        return false;
    // Inside a frame the frame shows the title; a view of its own shows it itself.
    if (window->GetParentO() && window->SetDocTitle(docName, index))
        return true;
    std::u16string title = docName ? docName : u"";
    // Index 2 of "Notes" reads "Notes:2"; index 0 adds nothing.
    if (index > 0)
        title += u":" + DecimalText(index);
    window->SetCaption(title.c_str());
    return true;
}

bool TView::Notify(UINT event, LPARAM item, bool& answer)
{
    TEventInfo info(TEventKind::MessageAndId, WM_OWLNOTIFY, event);
    // An entry in the response table goes first, even for vnIsWindow. When the result is false,
    // answer is left as the caller set it.
    if (Find(info)) {
        answer = Dispatch(info, 0, item) != FALSE;
        return true;
    }
    if (event != vnIsWindow)
        return false;
    TWindow* window = GetWindow();
    answer = window && window->GetHandle() && IsWindowOrChild(window->GetHandle(), reinterpret_cast<HWND>(item));
    return true;
}

// ---- documents -------------------------------------------------------------------------

TDocument::TDocument(TDocument* parent)
{
    // A carrier gives its manager only: the new document gets no parent and joins that manager's
    // list as a root.
    if (parent && parent->m_carrier) {
        m_manager = parent->m_manager;
        parent = nullptr;
    }
    if (parent) {
        m_parent = parent;
        m_manager = parent->m_manager;
        parent->m_children.push_back(this);
        return;
    }
    if (!m_manager)
        m_manager = GetDocManagerObject();
    if (m_manager)
        m_manager->m_documents.push_back(this);
}

TDocument::TDocument(TDocManager* manager) : m_manager(manager), m_carrier(true) {}

TDocument::~TDocument()
{
    // From here on DetachView sends no events and never asks for the document to be deleted a
    // second time.
    m_destroying = true;
    while (!m_views.empty()) {
        TView* view = m_views.back();
        m_views.pop_back();
        // Unlinking first keeps the view's destructor out of DetachView, so no close event or
        // renumbering follows for each view.
        view->m_doc = nullptr;
        delete view;
    }
    while (!m_children.empty()) {
        TDocument* child = m_children.back();
        delete child;  // leaves m_children itself
    }
    // Each stream's destructor removes it from m_streams, which ends the loop. The derived part is
    // gone by now, so TDocument's own DetachStream runs, not an override.
    while (!m_streams.empty())
        delete m_streams.back();
    if (m_carrier)
        return;
    if (m_parent) {
        Remove(m_parent->m_children, this);
        return;
    }
    if (!m_manager)
        return;
    Remove(m_manager->m_documents, this);
    // Only root documents report their end. The receiver gets an object reduced to its TDocument
    // part, with path and title still readable but no views, children or streams.
    m_manager->PostEvent(dnClose, *this);
}

bool TDocument::Open(int mode, const char16_t* path)
{
    if (path)
        SetDocPath(path);
    // ofParent is 0 and keeps the mode set earlier.
    if (mode != ofParent)
        m_openMode = mode;
    return true;
}

bool TDocument::Close()
{
    // Stops at the first child that refuses; children closed before it stay closed.
    for (TDocument* child : m_children)
        if (child->IsOpen() && !child->Close())
            return false;
    return true;
}

bool TDocument::Commit(bool force)
{
    for (TDocument* child : m_children)
        if (!child->Commit(force))
            return false;
    // The flag is cleared only after every child and view has agreed, so a refusal leaves the
    // document dirty, though children before it may already be committed.
    if (!NotifyViews(vnCommit, force))
        return false;
    m_dirty = false;
    return true;
}

bool TDocument::Revert(bool clear)
{
    for (TDocument* child : m_children)
        if (!child->Revert(clear))
            return false;
    if (!NotifyViews(vnRevert, clear))
        return false;
    m_dirty = false;
    return true;
}

TDocument& TDocument::RootDocument()
{
    TDocument* doc = this;
    while (doc->m_parent)
        doc = doc->m_parent;
    return *doc;
}

bool TDocument::SetDocPath(const char16_t* path)
{
    m_path = path ? path : u"";
    if (!m_path.empty()) {
        // C:\notes\a.txt gets the title a.txt, and a path without a separator is the title as a
        // whole. An empty path leaves the title alone.
        const size_t cut = m_path.find_last_of(u"/\\");
        SetTitle(cut == std::u16string::npos ? m_path.c_str() : m_path.c_str() + cut + 1);
    }
    return true;
}

void TDocument::SetTitle(const char16_t* title)
{
    m_title = title ? title : u"";
    ReindexFrames();
}

bool TDocument::IsDirty()
{
    if (m_dirty)
        return true;
    for (TDocument* child : m_children)
        if (child->IsDirty())
            return true;
    return QueryViews(vnIsDirty) != nullptr;
}

// Being open means having a stream attached; Open by itself adds none.
bool TDocument::IsOpen() { return !m_streams.empty(); }

bool TDocument::CanClose()
{
    for (TDocument* child : m_children)
        if (!child->CanClose())
            return false;
    return !m_manager || m_manager->FlushDoc(*this);
}

bool TDocument::HasFocus(HWND hwnd) { return QueryViews(vnIsWindow, reinterpret_cast<LPARAM>(hwnd)) != nullptr; }

int TDocument::FindProperty(const char16_t* name)
{
    if (!name)
        return 0;
    for (int i = 1; i < NextProperty; ++i)
        if (std::u16string_view(kPropertyNames[i - 1]) == name)
            return i;
    return 0;
}

int TDocument::PropertyFlags(int index) { return index > 0 && index < NextProperty ? kPropertyFlags[index - 1] : 0; }

const char16_t* TDocument::PropertyName(int index)
{
    return index > 0 && index < NextProperty ? kPropertyNames[index - 1] : nullptr;
}

int TDocument::GetProperty(int index, void* dest, int textLength)
{
    switch (index) {
    case DocumentClass:
        return CopyText(u"TDocument", dest, textLength);
    case TemplateName:
        return CopyText(m_template ? m_template->GetDescription() : u"", dest, textLength);
    case ViewCount: {
        const int count = int(m_views.size());
        // Length 0 asks for the binary form; without a destination the call still returns the size
        // needed.
        if (textLength == 0) {
            if (dest)
                std::memcpy(dest, &count, sizeof count);
            return int(sizeof count);
        }
        return CopyText(DecimalText(count), dest, textLength);
    }
    case StoragePath:
        return CopyText(m_path, dest, textLength);
    case DocTitle:
        return CopyText(m_title, dest, textLength);
    default:
        return 0;
    }
}

bool TDocument::SetProperty(int index, const void* source)
{
    const auto* text = static_cast<const char16_t*>(source);
    switch (index) {
    case StoragePath:
        return SetDocPath(text);
    case DocTitle:
        SetTitle(text);
        return true;
    default:
        return false;
    }
}

void TDocument::AttachStream(TStream& stream) { m_streams.push_back(&stream); }

void TDocument::DetachStream(TStream& stream) { Remove(m_streams, &stream); }

bool TDocument::SetTemplate(TDocTemplate* tpl)
{
    m_template = tpl;
    return true;
}

bool TDocument::NotifyViews(UINT event, LPARAM item, TView* exclude)
{
    bool all = true;
    const std::vector<TView*> views = m_views;  // a view may go while it is told
    for (TView* view : views) {
        if (view == exclude)
            continue;
        // A refusal does not end the round: later views are told too. Views that do not handle the
        // event have no say.
        bool answer = true;
        if (view->Notify(event, item, answer) && !answer)
            all = false;
    }
    return all;
}

TView* TDocument::QueryViews(UINT event, LPARAM item, TView* exclude)
{
    // Walks the live list, unlike NotifyViews, so a handler must not add or remove views while it
    // answers.
    for (TView* view : m_views) {
        if (view == exclude)
            continue;
        bool answer = false;
        if (view->Notify(event, item, answer) && answer)
            return view;
    }
    return nullptr;
}

TView* TDocument::InitView(TView* view)
{
    if (!view)
        return nullptr;
    if (!view->IsOK()) {
        // This can be the last view of an auto-delete document, whose destructor then deletes the
        // document as well, so no member may be used after it.
        delete view;
        return nullptr;
    }
    if (m_manager)
        m_manager->PostEvent(dnCreate, *view);
    // The new view is left out, as the notice is meant for the others.
    NotifyViews(vnViewOpened, reinterpret_cast<LPARAM>(view), view);
    ReindexFrames();
    return view;
}

void TDocument::AttachView(TView& view)
{
    // Runs inside the TView constructor, when the derived view does not exist yet, so titles wait
    // for InitView. Ids count up from 1 and are not given again after a view goes.
    view.m_id = m_nextViewId++;
    m_views.push_back(&view);
}

bool TDocument::DetachView(TView& view)
{
    // The view leaves the list before anything is sent, so vnViewClosed and the new numbering
    // reach only the views that stay.
    Remove(m_views, &view);
    if (m_destroying)
        return false;
    if (m_manager)
        m_manager->PostEvent(dnClose, view);
    NotifyViews(vnViewClosed, reinterpret_cast<LPARAM>(&view));
    ReindexFrames();
    if (!m_views.empty() || !m_template || !m_template->IsFlagSet(dtAutoDelete))
        return false;
    if (IsOpen())
        Close();
    return true;
}

void TDocument::ReindexFrames()
{
    const int count = int(m_views.size());
    // Three views are numbered 1, 2 and 3; a single view gets 0, which shows the plain title.
    int index = count > 1 ? 1 : 0;
    for (TView* view : m_views)
        view->SetDocTitle(m_title.c_str(), count > 1 ? index++ : 0);
}
