#pragma once
// The document manager: the process's list of root documents and of document
// templates, and the File operations (New, Open, Save, Save As, Revert, Close) that
// create, find, save and close documents through them. A derived manager replaces the
// virtual steps.
//
// The manager answers the File commands (CM_FILENEW ...) and their enablers through its
// response table. The application that owns it (TApplication::SetDocManager) searches
// that table after its own, so a command from a menu, an accelerator or a button that no
// window on its way answers reaches the manager as any command reaches a window; a view
// or frame that handles the same command first hides the manager's handler.
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/EventHandler.h"
#include "platform/ui/docview/DocTemplate.h"
#include "platform/ui/docview/Document.h"

// Document manager modes.
inline constexpr int dmSDI = 0x0001;
inline constexpr int dmMDI = 0x0002;
inline constexpr int dmMenu = 0x0004;
inline constexpr int dmSaveEnable = 0x0010;
inline constexpr int dmNoRevert = 0x0020;

// Events that the manager sends to the main window: WM_OWLDOCUMENT for a document,
// WM_OWLVIEW for a view (wParam the event, lParam the object). The manager answers the
// application's WM_OWLCANCLOSE (Application.h).
inline constexpr UINT WM_OWLVIEW = 0x7FFC;
inline constexpr UINT WM_OWLDOCUMENT = 0x7FFD;
inline constexpr int dnCreate = 1;
inline constexpr int dnClose = 2;
inline constexpr int dnRename = 3;

namespace ui_detail {

template <class T, auto M>
LRESULT OwlViewThunk(void* o, WPARAM, LPARAM l)
{
    (static_cast<T*>(o)->*M)(*reinterpret_cast<TView*>(l));
    return 0;
}
template <class T, auto M>
LRESULT OwlDocumentThunk(void* o, WPARAM, LPARAM l)
{
    (static_cast<T*>(o)->*M)(*reinterpret_cast<TDocument*>(l));
    return 0;
}

}  // namespace ui_detail

// Response-table entries of the main window (or of the application, which answers what
// the main window leaves) for the manager's events: void method(TView&) and
// void method(TDocument&).
#define EV_OWLVIEW(event, method) KYMAR_ENTRY(MessageAndId, WM_OWLVIEW, event, 0, OwlViewThunk, method)
#define EV_OWLDOCUMENT(event, method) KYMAR_ENTRY(MessageAndId, WM_OWLDOCUMENT, event, 0, OwlDocumentThunk, method)

// Texts of the manager's string table (the application's table may give its own).
inline constexpr UINT IDS_UNTITLED = 32503;
inline constexpr UINT IDS_UNABLEOPEN = 32504;
inline constexpr UINT IDS_UNABLECLOSE = 32505;
inline constexpr UINT IDS_READERROR = 32506;
inline constexpr UINT IDS_WRITEERROR = 32507;
inline constexpr UINT IDS_DOCCHANGED = 32508;
inline constexpr UINT IDS_NOTCHANGED = 32509;
inline constexpr UINT IDS_NODOCMANAGER = 32510;
inline constexpr UINT IDS_NOMEMORYFORVIEW = 32511;
inline constexpr UINT IDS_DUPLICATEDOC = 32512;
inline constexpr UINT IDS_NOTEMPLATE = 32513;
inline constexpr UINT IDS_REVERTQUERY = 32514;

inline constexpr int kMaxDocPath = 260;

// The File commands that the manager answers.
inline constexpr UINT CM_FILENEW = 24331;
inline constexpr UINT CM_FILEOPEN = 24332;
inline constexpr UINT CM_FILESAVE = 24333;
inline constexpr UINT CM_FILESAVEAS = 24334;
inline constexpr UINT CM_FILEREVERT = 24335;
inline constexpr UINT CM_FILECLOSE = 24336;

class TDocManager : virtual public TEventHandler {
public:
    // The application's manager (TApplication::SetDocManager) is the process's
    // (GetDocManagerObject); while the application has none, the first manager made is.
    // It takes the templates made so far for the process's list.
    explicit TDocManager(int mode, TApplication* app = nullptr);
    // Closes and deletes the remaining documents.
    ~TDocManager() override;
    TDocManager(const TDocManager&) = delete;
    TDocManager& operator=(const TDocManager&) = delete;

    // The File operations.
    virtual void FileNew();
    virtual void FileOpen();
    virtual void FileSave();
    virtual void FileSaveAs();
    virtual void FileRevert();
    virtual void FileClose();

    // The document with the focus: its view holds the focus window.
    virtual TDocument* GetCurrentDoc();
    // A new document (dtNewDoc in flags), or one for path, or one for a path the user
    // chooses; null when none was made.
    virtual TDocument* CreateAnyDoc(const char16_t* path, DWORD flags = 0);
    virtual TView* CreateAnyView(TDocument& doc, DWORD flags = 0);
    virtual TDocument* CreateDoc(TDocTemplate* tpl, const char16_t* path, TDocument* parent = nullptr, DWORD flags = 0);
    // Sets up a document that its template made: path, InitDoc, open, view. A document
    // that fails is reported and deleted; the result is then null.
    virtual TDocument* InitDoc(TDocument* doc, const char16_t* path, DWORD flags);
    virtual TView* CreateView(TDocument& doc, TDocTemplate* tpl = nullptr);
    // Asks for a path and template to save the document as; false when cancelled.
    virtual bool SelectSave(TDocument& doc);
    // Settles unsaved changes before a close: save, give up or cancel.
    virtual bool FlushDoc(TDocument& doc);
    virtual TDocument* FindDocument(const char16_t* path);
    // The first visible template whose filter accepts the path.
    virtual TDocTemplate* MatchTemplate(const char16_t* path);
    // The templates offered for a new document (newDoc) or for opening; fills at most
    // size entries when list is given and returns the number offered.
    virtual int GetNewTemplates(TDocTemplate** list, int size, bool newDoc);
    virtual int GetSaveTemplates(TDocTemplate** list, int size, TDocument& doc, bool sameDoc);
    // The open or save dialog over the templates: 1 + the index of the chosen one, with
    // the path in the buffer; 0 when cancelled.
    virtual int SelectDocPath(TDocTemplate** list, int count, char16_t* path, int bufferLength, DWORD flags,
                              bool save = false, TDocument* doc = nullptr);
    // Which of several templates a new document takes: 1 + its index, 0 for none.
    virtual int SelectDocType(TDocTemplate** list, int count);
    virtual bool CreatingDoc(TDocTemplate* tpl);
    // Shows the text of string sid about the document; returns the button pressed.
    virtual UINT PostDocError(TDocument& doc, UINT sid, UINT choice = MB_OK);
    virtual void PostEvent(int id, TDocument& doc);
    virtual void PostEvent(int id, TView& view);
    // Whether the application may close: every document agrees.
    virtual bool CanClose();

    // The filter text of the templates ("description|filter|" each); the length of the
    // text, which is copied into buffer when one is given (at most size characters).
    int GetTemplateDescription(TDocTemplate** list, int count, char16_t* buffer = nullptr, int size = 0,
                               bool save = false);
    std::u16string DescribeTemplates(TDocTemplate** list, int count, bool save = false);
    // Whether the file name of path matches one of the ';'-separated wildcard patterns,
    // without regard to case.
    static bool IsAMatch(const char16_t* path, const char16_t* filter);

    const std::vector<TDocument*>& GetDocuments() const { return m_documents; }
    const std::vector<TDocTemplate*>& GetTemplates() const { return m_templates; }
    void AttachTemplate(TDocTemplate& tpl);
    void DeleteTemplate(TDocTemplate& tpl);
    int GetUntitledIndex() const { return m_untitledIndex; }
    int NextUntitledIndex() { return ++m_untitledIndex; }
    int GetMode() const { return m_mode; }
    TApplication* GetApplication() const;
    // The text of string sid (the application's, else the manager's own).
    std::u16string LoadText(UINT sid) const;

protected:
    // The File commands, each to its File operation.
    virtual void CmFileNew() { FileNew(); }
    virtual void CmFileOpen() { FileOpen(); }
    virtual void CmFileSave() { FileSave(); }
    virtual void CmFileSaveAs() { FileSaveAs(); }
    virtual void CmFileRevert() { FileRevert(); }
    virtual void CmFileClose() { FileClose(); }
    // New while a template offers new documents, Open while one offers files; Save while
    // the current document has changes (or always with dmSaveEnable), Revert while it has
    // changes and a file (never with dmNoRevert), Save As and Close while there is one.
    virtual void CeFileNew(TCommandEnabler& ce);
    virtual void CeFileOpen(TCommandEnabler& ce);
    virtual void CeFileSave(TCommandEnabler& ce);
    virtual void CeFileSaveAs(TCommandEnabler& ce);
    virtual void CeFileRevert(TCommandEnabler& ce);
    virtual void CeFileClose(TCommandEnabler& ce);
    // WM_OWLCANCLOSE: TRUE when every document agrees to close.
    LRESULT EvCanClose(WPARAM, LPARAM);

    DECLARE_RESPONSE_TABLE(TDocManager);

private:
    friend class TDocument;
    HWND MainWindowHandle() const;

    int m_mode;
    TApplication* m_app;
    std::vector<TDocument*> m_documents;
    std::vector<TDocTemplate*> m_templates;
    int m_untitledIndex = 0;
};

// The process's document manager (the application's, else the first one made), or null.
TDocManager* GetDocManagerObject();
