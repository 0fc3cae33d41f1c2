#pragma once
// The host's handler tree: the application at the root, documents below it, views below
// their documents, and windows and dialogs below whatever made them. Each handler decides
// whether a message is its business; views are addressed by type and instance number.
// Windows and documents own their handlers: the reference count is only counted.
#include <vector>

#include "base/containers/SmartPtr.h"
#include "framework/client/handlers/EventHandlers.h"

class MDIChildMessageHandler;
class ViewMessageHandler;

namespace Quon {
// A message for one view: it carries a view type id and instance (IViewSpecificMessage).
inline constexpr ULONG kMsgFlagViewSpecific = 0x40;
// A message for the active view only.
inline constexpr ULONG kMsgFlagActiveView = 0x100;
// Cleared by a document before it passes the message on.
inline constexpr ULONG kMsgFlagClearedByDocument = 0x200;
} // namespace Quon

class MessageHandler : public QuonEventHandlerT<1>, public Kel::CComObjectRoot {
public:
    MessageHandler() = default;
    // Becomes a child of the parent.
    explicit MessageHandler(IMessageHandler* parent);
    // Also sends to the target (this handler when the target is none), holding it.
    MessageHandler(IMessageHandler* parent, IMessageHandler* target);
    ~MessageHandler() override;
    MessageHandler(const MessageHandler&) = delete;
    MessageHandler& operator=(const MessageHandler&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return Kel::CComObjectRoot::AddRef(); }
    ULONG Release() override { return static_cast<ULONG>(--m_refCount); }

    // 1 when consumed, else 0: refused when AcceptsMessage says no; a no-echo message that
    // passed this handler's sender skips only the own table, the children still see it.
    HRESULT DispatchKelMessage(IMessage* message) override;
    bool AcceptsMessage(IMessage* message) override;

    using QuonMessageSender::SendMessage;
    // Sends through this handler's sender to its target, holding the message meanwhile.
    HRESULT SendMessage(IMessage* message);

    IMessageHandler* HandlerFace() { return static_cast<IMessageHandler*>(this); }
};

class AppMessageHandler : public MessageHandler {
public:
    using MessageHandler::MessageHandler;
};

class DocumentMessageHandler : public AppMessageHandler {
public:
    explicit DocumentMessageHandler(IMessageHandler* parent);
    ~DocumentMessageHandler() override;

    // Refused when AcceptsDocumentMessage says no; flag 0x200 is cleared before the
    // message goes on.
    HRESULT DispatchKelMessage(IMessage* message) override;
    virtual bool AcceptsDocumentMessage(IMessage* message);
    // The document became the active document.
    virtual void OnBecameActive() {}

    // The views in the order they were made.
    const std::vector<ViewMessageHandler*>& Views() const { return m_views; }
    // Numbers the views of the type 1, 2, 3, ... in list order, skipping excluded ones.
    void RenumberViews(TQuonId viewTypeId);

    static int LivingDocuments() { return s_livingDocuments; }
    static DocumentMessageHandler* ActiveDocument() { return s_activeDocument; }
    // Makes the document the active one; its hook runs when it was not already.
    static void SetActiveDocument(DocumentMessageHandler* document);

private:
    friend class ViewMessageHandler;
    void AddView(ViewMessageHandler* view);
    void RemoveView(ViewMessageHandler* view);

    std::vector<ViewMessageHandler*> m_views; // not owned
    static int s_livingDocuments;
    static DocumentMessageHandler* s_activeDocument;
};

class ViewMessageHandler : public AppMessageHandler {
public:
    ViewMessageHandler(DocumentMessageHandler* document, TQuonId viewTypeId);
    ~ViewMessageHandler() override;

    // A view-specific message when its type and whole instance word are this view's; a
    // message for the active view when this is the active view; any other message.
    bool AcceptsMessage(IMessage* message) override;

    // Replaces the instance number (the low 16 bits of the instance word).
    virtual void SetInstance(uint16_t number);
    // Makes the view the active view and its document the active document.
    virtual void Activate() = 0;

    DocumentMessageHandler* Document() const { return m_document; }
    MDIChildMessageHandler* MDIChild() const { return m_mdiChild; }
    void SetMDIChild(MDIChildMessageHandler* child) { m_mdiChild = child; }
    TQuonId ViewTypeId() const { return m_viewTypeId; }
    ULONG InstanceWord() const { return m_instance; }
    uint16_t InstanceNumber() const { return static_cast<uint16_t>(m_instance & 0xFFFF); }
    bool ExcludedFromNumbering() const { return m_excluded; }
    // The views of this type are renumbered.
    void SetExcludedFromNumbering(bool excluded);
    // Renumbers the views of this view's type in its document.
    void RenumberViews() const;

    static ViewMessageHandler* ActiveView() { return s_activeView; }

protected:
    // For Activate: this view and its document become the active ones.
    void MakeActive();

private:
    friend class DocumentMessageHandler;
    void ForgetDocument() { m_document = nullptr; }

    DocumentMessageHandler* m_document = nullptr; // not owned
    MDIChildMessageHandler* m_mdiChild = nullptr; // not owned
    TQuonId m_viewTypeId = 0;
    ULONG m_instance = 0;
    bool m_excluded = false;
    static ViewMessageHandler* s_activeView;
};
