/*
 * Makes documents and views for one kind of file and keeps the process-wide list of templates.
 * CreateDoc takes a bare object from the derived class's ConstructDoc, records the template on it
 * and passes it to a manager for the rest; CreateView passes its view to the document's InitView.
 * A template that is destroyed tells its manager first, then takes itself off the static list.
 */
#include "platform/ui/docview/DocTemplate.h"

#include <algorithm>

#include "platform/ui/docview/DocManager.h"

namespace {

std::vector<TDocTemplate*>& StaticList()
{
    static auto* list = new std::vector<TDocTemplate*>;  // outlives the static templates
    return *list;
}

}  // namespace

TDocTemplate::TDocTemplate(const char16_t* description, const char16_t* filter, const char16_t* directory,
                           const char16_t* defaultExt, DWORD flags, TModule* module, bool listed)
    : m_description(description ? description : u""),
      m_filter(filter ? filter : u""),
      m_directory(directory ? directory : u""),
      m_defaultExt(defaultExt ? defaultExt : u""),
      m_flags(flags),
      m_module(module),
      m_listed(listed)
{
    if (m_listed)
        StaticList().push_back(this);
}

TDocTemplate::~TDocTemplate()
{
    if (m_manager)
        m_manager->DeleteTemplate(*this);
    if (!m_listed)
        return;
    auto& list = StaticList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

const std::vector<TDocTemplate*>& TDocTemplate::StaticTemplates() { return StaticList(); }

TDocument* TDocTemplate::CreateDoc(const char16_t* path, DWORD flags) { return InitDoc(ConstructDoc(), path, flags); }

TView* TDocTemplate::CreateView(TDocument& doc, DWORD) { return InitView(ConstructView(doc)); }

TDocument* TDocTemplate::InitDoc(TDocument* doc, const char16_t* path, DWORD flags)
{
    if (!doc)
        return nullptr;
    doc->SetTemplate(this);
    // The document's own manager goes before the template's. With neither, the document comes back
    // with path and flags unused.
    TDocManager* manager = doc->GetDocManager() ? doc->GetDocManager() : m_manager;
    if (!manager)
        return doc;
    return manager->InitDoc(doc, path, flags);
}

TView* TDocTemplate::InitView(TView* view)
{
    if (!view)
        return nullptr;
    return view->GetDocument().InitView(view);
}

void TDocTemplate::UpdateDirectory(const char16_t* path)
{
    if (!path || !IsFlagSet(dtUpdateDir))
        return;
    const std::u16string text = path;
    // C:\notes\a.txt leaves C:\notes; a bare file name has no separator and keeps the old folder.
    const size_t cut = text.find_last_of(u"/\\");
    if (cut != std::u16string::npos)
        m_directory = text.substr(0, cut);
}
