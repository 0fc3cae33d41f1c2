#pragma once
// Documents and their views. A document holds data that one or more views show; the
// document manager keeps the list of root documents, and a document keeps its child
// documents and its views. Views learn of changes through numbered notifications (vn*),
// which reach the handlers of the view's response table:
//
//   class TNoteView : public TWindow, public TView {
//       bool VnCommit(bool force);
//       bool VnTextChanged(LPARAM item);
//       DECLARE_RESPONSE_TABLE(TNoteView);
//   };
//   DEFINE_RESPONSE_TABLE2(TNoteView, TWindow, TView)
//       EV_VN_COMMIT,
//       EV_VN_NOTIFY(vnTextChanged, VnTextChanged),
//   END_RESPONSE_TABLE;
#include <string>
#include <vector>

#include "platform/ui/EventHandler.h"
#include "platform/ui/Win.h"

class TDocManager;
class TDocTemplate;
class TDocument;
class TWindow;

// Document open modes, and their share bits.
inline constexpr int ofParent = 0;  // the parent's mode
inline constexpr int ofRead = 0x0001;
inline constexpr int ofWrite = 0x0002;
inline constexpr int ofReadWrite = ofRead | ofWrite;
inline constexpr int ofAtEnd = 0x0004;
inline constexpr int ofAppend = 0x0008;
inline constexpr int ofTruncate = 0x0010;
inline constexpr int ofNoCreate = 0x0040;
inline constexpr int ofNoReplace = 0x0080;
inline constexpr int ofBinary = 0x0100;
inline constexpr int ofIosMask = 0x00FF;
inline constexpr int ofTransacted = 0x1000;
inline constexpr int ofPreserve = 0x2000;
inline constexpr int ofPriority = 0x4000;
inline constexpr int ofTemporary = 0x8000;
inline constexpr int shCompat = 0x0600;
inline constexpr int shNone = 0x0800;
inline constexpr int shRead = 0x0A00;
inline constexpr int shWrite = 0x0C00;
inline constexpr int shReadWrite = 0x0E00;
inline constexpr int shMask = shCompat | shNone | shRead | shWrite | shReadWrite;

// View notifications; a document's own ones start at vnCustomBase.
inline constexpr UINT vnViewOpened = 1;  // item: the new view
inline constexpr UINT vnViewClosed = 2;  // item: the view that goes
inline constexpr UINT vnDocOpened = 3;   // item: the open mode
inline constexpr UINT vnDocClosed = 4;   // item: the open mode
inline constexpr UINT vnCommit = 5;      // item: force
inline constexpr UINT vnRevert = 6;      // item: clear
inline constexpr UINT vnIsDirty = 7;
inline constexpr UINT vnIsWindow = 8;    // item: a window handle
inline constexpr UINT vnCustomBase = 100;

// The message under which view notifications are looked up in a view's response table
// (the notification in the entry's id, the item in the second parameter).
inline constexpr UINT WM_OWLNOTIFY = 0x7FFE;

// Property flags.
inline constexpr int pfGetText = 0x01;
inline constexpr int pfGetBinary = 0x02;
inline constexpr int pfConstant = 0x04;
inline constexpr int pfSettable = 0x08;
inline constexpr int pfUnknown = 0x10;
inline constexpr int pfHidden = 0x20;
inline constexpr int pfUserDef = 0x80;

// A stream that a document has handed out; the document keeps it until it is detached.
class TStream {
public:
    TStream(TDocument& doc, const char16_t* name, int mode);
    virtual ~TStream();
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    TDocument& GetDocument() const { return m_doc; }
    const std::u16string& GetStreamName() const { return m_name; }
    int GetOpenMode() const { return m_mode; }

private:
    TDocument& m_doc;
    std::u16string m_name;
    int m_mode;
};

class TView : virtual public TEventHandler {
public:
    explicit TView(TDocument& doc);
    // Leaves the document; a document of an auto-delete template goes with its last view.
    virtual ~TView();
    TView(const TView&) = delete;
    TView& operator=(const TView&) = delete;

    TDocument& GetDocument() const { return *m_doc; }
    unsigned GetViewId() const { return m_id; }
    virtual const char16_t* GetViewName() = 0;
    virtual TWindow* GetWindow() { return nullptr; }
    // The document's title, numbered when the document has more than one view (index 0
    // when it has one): the frames round the view's window show it, else the window's
    // own caption.
    virtual bool SetDocTitle(const char16_t* docName, int index);
    virtual bool IsOK() { return true; }

    // A notification from the document: true when the view handles it, with its answer.
    // The view's response table is searched (EV_VN_* entries); vnIsWindow that no entry
    // answers is answered for the view's own window.
    virtual bool Notify(UINT event, LPARAM item, bool& answer);

private:
    friend class TDocument;
    TDocument* m_doc;
    unsigned m_id;
};

class TDocument {
public:
    // The built-in properties; a derived document continues from NextProperty.
    enum { PrevProperty = 0, DocumentClass, TemplateName, ViewCount, StoragePath, DocTitle, NextProperty };

    // A child of parent; without a parent, a root document of the process's document
    // manager. A parent made by the carrier constructor only lends its manager.
    explicit TDocument(TDocument* parent = nullptr);
    // A carrier: not a document of the manager, only a parent that brings it.
    explicit TDocument(TDocManager* manager);
    // Deletes the views and child documents and leaves the parent or the manager.
    virtual ~TDocument();
    TDocument(const TDocument&) = delete;
    TDocument& operator=(const TDocument&) = delete;

    virtual bool Open(int mode, const char16_t* path = nullptr);
    virtual bool Close();
    virtual bool Commit(bool force = false);
    virtual bool Revert(bool clear = false);
    virtual TDocument& RootDocument();
    virtual bool SetDocPath(const char16_t* path);
    virtual void SetTitle(const char16_t* title);
    virtual bool IsDirty();
    virtual bool IsOpen();
    // Children and views agree, and the manager settles unsaved changes.
    virtual bool CanClose();
    virtual bool InitDoc() { return true; }
    virtual bool HasFocus(HWND hwnd);

    virtual int FindProperty(const char16_t* name);
    virtual int PropertyFlags(int index);
    virtual const char16_t* PropertyName(int index);
    virtual int PropertyCount() { return NextProperty - 1; }
    // As text (textLength > 0): the characters copied; as binary (textLength 0): the bytes.
    // 0 when the property has no such form.
    virtual int GetProperty(int index, void* dest, int textLength = 0);
    virtual bool SetProperty(int index, const void* source);
    virtual void DetachStream(TStream& stream);
    void AttachStream(TStream& stream);

    const std::u16string& GetDocPath() const { return m_path; }
    const std::u16string& GetTitle() const { return m_title; }
    void SetDirty(bool dirty = true) { m_dirty = dirty; }
    // Marks the document's changes as given up: closing asks no question.
    void SetDiscarded(bool discarded = true) { m_discarded = discarded; }
    bool IsDiscarded() const { return m_discarded; }
    bool IsEmbedded() const { return m_embedded; }
    void SetEmbedded(bool embedded) { m_embedded = embedded; }
    int GetOpenMode() const { return m_openMode; }
    void SetOpenMode(int mode) { m_openMode = mode; }

    TDocument* GetParentDoc() const { return m_parent; }
    const std::vector<TDocument*>& GetChildDocs() const { return m_children; }
    const std::vector<TView*>& GetViews() const { return m_views; }
    const std::vector<TStream*>& GetStreams() const { return m_streams; }
    TDocTemplate* GetTemplate() const { return m_template; }
    bool SetTemplate(TDocTemplate* tpl);
    TDocManager* GetDocManager() const { return m_manager; }

    // Sends the notification to every view but exclude; false when one of those that
    // handle it answers false.
    bool NotifyViews(UINT event, LPARAM item = 0, TView* exclude = nullptr);
    // The first view but exclude that handles the notification and answers true.
    TView* QueryViews(UINT event, LPARAM item = 0, TView* exclude = nullptr);
    // Takes a view made for this document into use; a view that is not OK is deleted.
    TView* InitView(TView* view);

private:
    friend class TView;
    friend class TDocManager;
    void AttachView(TView& view);
    // True when the document should go now that its last view went.
    bool DetachView(TView& view);
    void ReindexFrames();

    TDocManager* m_manager = nullptr;
    TDocument* m_parent = nullptr;
    TDocTemplate* m_template = nullptr;
    std::vector<TDocument*> m_children;
    std::vector<TView*> m_views;
    std::vector<TStream*> m_streams;
    std::u16string m_path;
    std::u16string m_title;
    int m_openMode = 0;
    bool m_dirty = false;
    bool m_discarded = false;
    bool m_embedded = false;
    bool m_carrier = false;
    bool m_destroying = false;
    unsigned m_nextViewId = 1;
};

namespace ui_detail {

// Dispatchers of view notifications: each hands the item to the handler as its type and
// answers the handler's verdict.
template <class T, auto M>
LRESULT VnVoidThunk(void* o, WPARAM, LPARAM)
{
    return (static_cast<T*>(o)->*M)() ? TRUE : FALSE;
}
template <class T, auto M>
LRESULT VnBoolThunk(void* o, WPARAM, LPARAM item)
{
    return (static_cast<T*>(o)->*M)(item != 0) ? TRUE : FALSE;
}
template <class T, auto M>
LRESULT VnIntThunk(void* o, WPARAM, LPARAM item)
{
    return (static_cast<T*>(o)->*M)(static_cast<int>(item)) ? TRUE : FALSE;
}
template <class T, auto M>
LRESULT VnViewThunk(void* o, WPARAM, LPARAM item)
{
    return (static_cast<T*>(o)->*M)(reinterpret_cast<TView*>(item)) ? TRUE : FALSE;
}
template <class T, auto M>
LRESULT VnWindowThunk(void* o, WPARAM, LPARAM item)
{
    return (static_cast<T*>(o)->*M)(reinterpret_cast<HWND>(item)) ? TRUE : FALSE;
}
template <class T, auto M>
LRESULT VnItemThunk(void* o, WPARAM, LPARAM item)
{
    return (static_cast<T*>(o)->*M)(item) ? TRUE : FALSE;
}

}  // namespace ui_detail

// Response-table entries for view notifications, each to the handler of the usual name.
#define KYMAR_VN(event, thunk, method) KYMAR_ENTRY(MessageAndId, WM_OWLNOTIFY, event, 0, thunk, method)
#define EV_VN_VIEWOPENED KYMAR_VN(vnViewOpened, VnViewThunk, VnViewOpened)  // bool VnViewOpened(TView*)
#define EV_VN_VIEWCLOSED KYMAR_VN(vnViewClosed, VnViewThunk, VnViewClosed)  // bool VnViewClosed(TView*)
#define EV_VN_DOCOPENED KYMAR_VN(vnDocOpened, VnIntThunk, VnDocOpened)      // bool VnDocOpened(int mode)
#define EV_VN_DOCCLOSED KYMAR_VN(vnDocClosed, VnIntThunk, VnDocClosed)      // bool VnDocClosed(int mode)
#define EV_VN_COMMIT KYMAR_VN(vnCommit, VnBoolThunk, VnCommit)              // bool VnCommit(bool force)
#define EV_VN_REVERT KYMAR_VN(vnRevert, VnBoolThunk, VnRevert)              // bool VnRevert(bool clear)
#define EV_VN_ISDIRTY KYMAR_VN(vnIsDirty, VnVoidThunk, VnIsDirty)           // bool VnIsDirty()
#define EV_VN_ISWINDOW KYMAR_VN(vnIsWindow, VnWindowThunk, VnIsWindow)      // bool VnIsWindow(HWND)
// A document's own notification (vnCustomBase and up): bool method(LPARAM item).
#define EV_VN_NOTIFY(event, method) KYMAR_VN(event, VnItemThunk, method)
