/*
 * Wraps a ViewClassPart, a record of values and callbacks, as a view class object. The constructor
 * settles the class id that GetClassId and BuildCommandGroup later use, and the window itself
 * comes from the part's createView. CreateExtensionView goes the other way: it asks the object
 * factory for a class by id and passes it to the program's makeExtensionView.
 */
#include "app/shell/ViewClasses.h"

#include "platform/ui/docview/DocTemplate.h"

HostViewClass::HostViewClass(ViewClassPart part)
    : OwlDocViewClassBase(part.name, &Quon::kViewClassCategory, part.flags), m_part(std::move(part))
{
    // The base has read name and flags from the parameter before it was moved from, so only m_part
    // may be used here.
    if (m_part.classId == 0 && m_part.classIdOf)
        m_part.classId = m_part.classIdOf();
}

HRESULT HostViewClass::GetClassId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = m_part.classId;
    return S_OK;
}

HRESULT HostViewClass::CreateView(IDocument* site, IDocView2** view)
{
    if (!view)
        return E_POINTER;
    *view = nullptr;
    if (!m_part.createView)
        return E_NOTIMPL;
    return m_part.createView(this, site, view);
}

HRESULT HostViewClass::EnumInterfaces(IEnumInterface** interfaces)
{
    static const IID* const kIds[] = {&Quon::kOwlViewInterfaceIid};
    return CreateInterfaceEnumerator(kIds, 1, static_cast<IDocViewClass*>(this), interfaces);
}

HRESULT HostViewClass::BuildCommandGroup(IQuonCommandHandler* handler)
{
    const GUID* family = nullptr;
    if (IDynamicIdFactory* ids = GetDynamicIdFactory())
        ids->GetGuid(Quon::FamilyOf(m_part.classId), &family);
    // Without a handler the view class itself takes the handler's place.
    m_commandGroup = MakeCommandGroup(family, handler ? static_cast<IUnknown*>(handler)
                                                      : static_cast<IDocViewClass*>(this),
                                      static_cast<IDocViewClass*>(this));
    return m_commandGroup ? S_OK : E_FAIL;
}

TWindow* CreateExtensionView(TQuonId viewClassId, TWindow* parent, ULONG value)
{
    IObjectFactory* factory = GetObjectFactory();
    if (!factory)
        return nullptr;
    Kel::COMPtr<IViewClass> viewClass;
    if (FAILED(factory->GetClassObject(viewClassId, IViewClass::iid, viewClass.ClearForOutputVoid())) || !viewClass)
        return nullptr;
    const auto& make = GetProgramParts().makeExtensionView;
    return make ? make(viewClass.get(), parent, value) : nullptr;
}

bool TemplateAcceptsFiles(const TDocTemplate* docTemplate)
{
    if (!docTemplate)
        return false;
    // A hidden template with a default extension still accepts files, and so does a visible one
    // without.
    return !(docTemplate->GetDefaultExt().empty() && (docTemplate->GetFlags() & dtHidden));
}
