/*
 * Gives the views of a recording document their link to it: selection, data, settings and unit
 * interface are fetched through one uncounted face found in the constructor, and come back null
 * when the document lacks that face. The view's type and instance number form its key.
 * ApplyStoredSetting looks up a message under that key first and then under the message id alone,
 * refusing one addressed to another view.
 */
#include "app/recording_window/view/KymarViewBase.h"

#include "framework/client/QuonAccess.h"
#include "framework/interfaces/MessageInterfaces.h"
#include "platform/com/Bstr.h"

QUON_BEGIN_EVENT_TABLE(KymarViewBase, ViewBase)
QUON_END_EVENT_TABLE(KymarViewBase, ViewBase)

DEFINE_RESPONSE_TABLE1(KymarViewBase, ViewBase)
END_RESPONSE_TABLE;

// A range of 500 to 500 is no selection, whatever channels are marked; a call that fails counts as
// no selection too.
bool SelectionHasExtent(IAutoKymarSelection* selection)
{
    if (!selection)
        return false;
    ULONG start = 0;
    ULONG end = 0;
    VARIANT_BOOL anyChannel = VARIANT_FALSE;
    if (FAILED(selection->GetRange(&start, &end)) || start == end)
        return false;
    return SUCCEEDED(selection->HasSelectedChannels(&anyChannel)) && anyChannel != VARIANT_FALSE;
}

// A null document, or one without the KymarViewDocument face, leaves m_docDataInfo null, which is
// why each getter below tests it.
KymarViewBase::KymarViewBase(TWindow* parent, IViewClass* viewClass, IDocView2* docView, IDocument* document,
                             TModule* module)
    : TWindow(parent, u"", module), ViewBase(parent, viewClass, docView, document, u"", module),
      m_viewClass(viewClass), m_docView(docView), m_docDataInfo(dynamic_cast<KymarViewDocument*>(document))
{
    Kel::COMPtr<IMessageHandler> handler;
    if (document && SUCCEEDED(document->QueryInterface(IMessageHandler::iid, handler.ClearForOutputVoid())))
        SetHandler(handler.get(), true);
}

IAutoKymarSelection* KymarViewBase::GetDocumentSelection() const
{
    return m_docDataInfo ? m_docDataInfo->GetDocumentSelection() : nullptr;
}

bool KymarViewBase::HasSelection() const { return SelectionHasExtent(GetDocumentSelection()); }

Kymar::KymarMemData* KymarViewBase::GetMemData() const
{
    return m_docDataInfo ? m_docDataInfo->GetMemData() : nullptr;
}

ISettingsRegistrar* KymarViewBase::GetSettingsRep() const
{
    return m_docDataInfo ? m_docDataInfo->GetSettingsRegistrar() : nullptr;
}

IUnknown* KymarViewBase::GetTorvelUI() const { return m_docDataInfo ? m_docDataInfo->GetTorvelUI() : nullptr; }

bool KymarViewBase::IsActiveView() const
{
    Kel::COMPtr<IDocView2> active;
    return Document() && m_docView && SUCCEEDED(Document()->GetActiveView(active.ClearForOutput())) &&
           active.get() == m_docView;
}

std::array<ULONG, 2> KymarViewBase::GetViewKey() const
{
    TQuonId viewType = 0;
    if (m_viewClass)
        m_viewClass->GetClassId(&viewType);
    ULONG instance = 0;
    if (m_docView)
        m_docView->GetInstanceNumber(&instance);
    // Only the low 16 bits of the instance number identify the view: 0x10002 gives 2.
    // ApplyStoredSetting masks a stored address the same way before comparing.
    return {viewType, instance & 0xFFFF};
}

Kel::String KymarViewBase::GetViewTitle() const
{
    Kel::String title;
    Kel::COMPtr<ICustomDocument> custom;
    BSTR text = nullptr;
    if (Document() && SUCCEEDED(Document()->QueryInterface(ICustomDocument::iid, custom.ClearForOutputVoid())) &&
        SUCCEEDED(custom->GetTitle(&text)) && text)
        title = Kel::String(text);
    // Reached on every path, so text starts as null, which SysFreeString accepts.
    SysFreeString(text);
    title += u": ";
    title += ViewName();
    return title;
}

void KymarViewBase::ApplyStoredSetting(TQuonId messageId)
{
    ISettingsRegistrar* registrar = GetSettingsRep();
    if (!registrar)
        return;
    const std::array<ULONG, 2> view = GetViewKey();
    Kel::COMPtr<ISettingsRegistrarKey> key;
    key.Attach(CreatePersistIdPersistIdAndUint32Key(messageId, view[0], view[1], 0));
    // Any result but S_OK, S_FALSE included, goes on to the message stored under the id alone.
    if (key && ApplySetting(registrar, key.get()) == S_OK)
        return;
    // A message stored under the id alone (one addressed to no view, or one stored before
    // view settings were kept per view) is taken unless it is another view's.
    key.Attach(CreatePersistIdKey(messageId, 0));
    Kel::COMPtr<IPersistObject> stored;
    if (!key || FAILED(registrar->GetData(key.get(), stored.ClearForOutput())) || !stored)
        return;
    Kel::COMPtr<IViewSpecificMessage> addressed;
    QuonViewId address{};
    // A message without a view address, or with view type 0, belongs to no particular view and is
    // applied.
    if (SUCCEEDED(stored->QueryInterface(IViewSpecificMessage::iid, addressed.ClearForOutputVoid())) && addressed &&
        SUCCEEDED(addressed->GetViewId(&address)) && address.mViewTypeId != 0 &&
        (address.mViewTypeId != view[0] || (address.mViewInstanceNumber & 0xFFFF) != view[1]))
        return;
    ApplySetting(registrar, key.get());
}

void KymarViewBase::ApplyStoredSettings(const GUID& keyFamily) { ApplySettings(GetSettingsRep(), keyFamily); }
