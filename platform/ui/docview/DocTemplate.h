#pragma once
// Document templates: one per kind of file, with its description, filter, default
// folder and extension and flags (dt* and the file dialog's OFN_*). A template makes
// the documents and views of its kind.
#include <string>
#include <vector>

#include "platform/ui/commdlg/FileDialogFlags.h"
#include "platform/ui/docview/Document.h"

class TModule;

inline constexpr DWORD dtNewDoc = 0x80000000;
inline constexpr DWORD dtAutoDelete = 0x40000000;  // the document goes with its last view
inline constexpr DWORD dtNoAutoView = 0x20000000;
inline constexpr DWORD dtSingleView = 0x10000000;
inline constexpr DWORD dtAutoOpen = 0x08000000;    // opened as it is made
inline constexpr DWORD dtUpdateDir = 0x04000000;   // remembers the folder of the last file
inline constexpr DWORD dtHidden = 0x02000000;      // not offered in any list
inline constexpr DWORD dtSelected = 0x01000000;    // the preselected filter
inline constexpr DWORD dtRegisterExt = 0x00200000;
inline constexpr DWORD dtReadOnly = OFN_READONLY;
inline constexpr DWORD dtOverwritePrompt = OFN_OVERWRITEPROMPT;
inline constexpr DWORD dtHideReadOnly = OFN_HIDEREADONLY;
inline constexpr DWORD dtPathMustExist = OFN_PATHMUSTEXIST;
inline constexpr DWORD dtFileMustExist = OFN_FILEMUSTEXIST;
inline constexpr DWORD dtCreatePrompt = OFN_CREATEPROMPT;
inline constexpr DWORD dtNoReadOnly = OFN_NOREADONLYRETURN;
inline constexpr DWORD dtNoTestCreate = OFN_NOTESTFILECREATE;

class TDocTemplate {
public:
    // Joins the process's template list (templates made at start-up, in order) unless
    // it is made for a list of its own (listed false).
    TDocTemplate(const char16_t* description, const char16_t* filter, const char16_t* directory,
                 const char16_t* defaultExt, DWORD flags, TModule* module = nullptr, bool listed = true);
    virtual ~TDocTemplate();
    TDocTemplate(const TDocTemplate&) = delete;
    TDocTemplate& operator=(const TDocTemplate&) = delete;

    virtual TDocument* ConstructDoc(TDocument* parent = nullptr) = 0;
    virtual TView* ConstructView(TDocument& doc) = 0;
    virtual TDocument* IsMyKindOfDoc(TDocument& doc) = 0;
    virtual TView* IsMyKindOfView(TView& view) = 0;
    virtual const char16_t* GetViewName() = 0;
    // A new document of this kind, through the manager's InitDoc.
    virtual TDocument* CreateDoc(const char16_t* path, DWORD flags = 0);
    // A new view of the document, through InitView; null when none was made.
    virtual TView* CreateView(TDocument& doc, DWORD flags = 0);

    TDocument* InitDoc(TDocument* doc, const char16_t* path, DWORD flags);
    TView* InitView(TView* view);

    const std::u16string& GetDescription() const { return m_description; }
    const std::u16string& GetFileFilter() const { return m_filter; }
    void SetFileFilter(const char16_t* filter) { m_filter = filter ? filter : u""; }
    const std::u16string& GetDirectory() const { return m_directory; }
    void SetDirectory(const char16_t* directory) { m_directory = directory ? directory : u""; }
    // Remembers the folder of path (with dtUpdateDir).
    void UpdateDirectory(const char16_t* path);
    const std::u16string& GetDefaultExt() const { return m_defaultExt; }
    void SetDefaultExt(const char16_t* ext) { m_defaultExt = ext ? ext : u""; }
    DWORD GetFlags() const { return m_flags; }
    bool IsFlagSet(DWORD flag) const { return (m_flags & flag) != 0; }
    void SetFlag(DWORD flag) { m_flags |= flag; }
    void ClearFlag(DWORD flag) { m_flags &= ~flag; }
    bool IsVisible() const { return !IsFlagSet(dtHidden); }
    TModule* GetModule() const { return m_module; }
    void SetModule(TModule* module) { m_module = module; }
    TDocManager* GetDocManager() const { return m_manager; }
    void SetDocManager(TDocManager* manager) { m_manager = manager; }

    // The templates made so far for the process's list, in order.
    static const std::vector<TDocTemplate*>& StaticTemplates();

private:
    std::u16string m_description;
    std::u16string m_filter;
    std::u16string m_directory;
    std::u16string m_defaultExt;
    DWORD m_flags;
    TModule* m_module;
    TDocManager* m_manager = nullptr;
    bool m_listed;
};

// The template of document class D shown by view class V. V is made from a D& and
// names itself through a static StaticName().
template <typename D, typename V>
class TDocTemplateT : public TDocTemplate {
public:
    using TDocTemplate::TDocTemplate;

    D* ConstructDoc(TDocument* parent = nullptr) override { return new D(parent); }
    V* ConstructView(TDocument& doc) override
    {
        D* own = dynamic_cast<D*>(&doc);
        return own ? new V(*own) : nullptr;
    }
    D* IsMyKindOfDoc(TDocument& doc) override { return dynamic_cast<D*>(&doc); }
    V* IsMyKindOfView(TView& view) override { return dynamic_cast<V*>(&view); }
    const char16_t* GetViewName() override { return V::StaticName(); }
};
