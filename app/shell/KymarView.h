#pragma once
// What the shell's MDI windows ask of a document view and of its document: the view's
// window identifiers, name and framework context, its hidden flag, and the document's
// title, handler, settings, menu settings and window context. A view is a handler below
// its document's: messages for its type and number, or for the active view, reach it.
#include "app/documents/manager/DocManFace.h"
#include "base/string/KelString.h"
#include "framework/client/commands/CommandOverrides.h"
#include "framework/interfaces/QuonLib.h"
#include "framework/interfaces/SettingsRegistrar.h"
#include "framework/windows/MessageHandlers.h"
#include "platform/ui/docview/Document.h"

// The handler the document manager keeps for the document; none without a manager.
inline DocumentMessageHandler* DocumentHandlerOf(TDocument& document)
{
    KymarDocManFace* manager = KymarDocManFace::Instance();
    return manager ? manager->GetDocumentHandler(document) : nullptr;
}

class KymarView : public TView, public ViewMessageHandler {
public:
    // The views of one type in a document are numbered 1, 2, ... in the order they are
    // made, and again when one of them goes.
    KymarView(TDocument& document, TQuonId viewTypeId)
        : TView(document), ViewMessageHandler(DocumentHandlerOf(document), viewTypeId)
    {
    }
    using TView::Notify;
    using ViewMessageHandler::Notify;

    // The view and its document become the active ones (its window was activated).
    void Activate() override { MakeActive(); }

    // The two identifiers under which the view's window keeps its place.
    virtual void GetWindowIds(ULONG& id1, ULONG& id2) const = 0;
    // The view's name as the Window menu shows it.
    virtual Kel::String GetDisplayName() const = 0;
    // The view's framework context object; activated when its window becomes active.
    virtual IUnknown* GetContextObject() = 0;
    virtual void ActivateContext() = 0;
    virtual bool IsHidden() const = 0;
    virtual void SetHidden(bool hidden) = 0;

    // The document's side.
    IMessageHandler* GetDocumentHandler() const { return Document() ? Document()->HandlerFace() : nullptr; }
    virtual ISettingsRegistrar* GetDocumentRegistrar() = 0;
    // The document's command overrides; null for none.
    virtual const Quon::CommandOverrideTable* GetDocumentMenuSettings() const = 0;
    // What the document's floating windows answer "QuonGetWindowContext" with.
    virtual DWORD GetDocumentContext() const = 0;
    virtual bool IsPrimaryView() const = 0;
    // No other view of the document is visible.
    virtual bool IsLastVisibleView() const = 0;
};

// A view that hosts an extension module's view, beside its KymarView face; the extension
// hears of its window's moves, sizing and activation.
class KymarExtensionView {
public:
    // Event 0x08008002 answers the minimum size through `data`.
    virtual void TellExtension(TQuonId eventId, void* data) = 0;

protected:
    ~KymarExtensionView() = default;
};

namespace Quon {
inline constexpr TQuonId kExtensionEnterSizeMove = 0x08008000;
inline constexpr TQuonId kExtensionExitSizeMove = 0x08008001;
inline constexpr TQuonId kExtensionMinimumSize = 0x08008002;
inline constexpr TQuonId kExtensionActivation = 0x08008003;

// The data of kExtensionMinimumSize: the edge and rectangle in, the minimum out.
struct ExtensionSizing {
    UINT edge = 0;
    RECT rect{};
    int minWidth = 0;
    int minHeight = 0;
};
} // namespace Quon
