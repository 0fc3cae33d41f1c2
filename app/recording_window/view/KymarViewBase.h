#pragma once
// The common base of the views of a recording document: the link to the document, the
// view's identity for view-specific messages and the replay of its stored settings.
#include <array>

#include "app/documents/datainfo/ViewDocument.h"
#include "framework/windows/ViewBase.h"

// A selection is one with an extent (start and end differ) and at least one channel.
bool SelectionHasExtent(IAutoKymarSelection* selection);

class KymarViewBase : public ViewBase {
    QUON_DECLARE_EVENT_TABLE()
public:
    // The view sends its messages to the document's message handler from then on.
    KymarViewBase(TWindow* parent, IViewClass* viewClass, IDocView2* docView, IDocument* document, TModule* module);

    KymarViewDocument* GetDocDataInfo() const { return m_docDataInfo; }
    IAutoKymarSelection* GetDocumentSelection() const;
    bool HasSelection() const;
    Kymar::KymarMemData* GetMemData() const;
    ISettingsRegistrar* GetSettingsRep() const;
    IUnknown* GetTorvelUI() const;

    bool IsActiveView() const;
    // Word 0 the view type (the view class's id), word 1 the view's instance number.
    std::array<ULONG, 2> GetViewKey() const;
    // The document's text, ": ", the view class's name.
    Kel::String GetViewTitle() const;

    // Replays the stored settings message of the id, or every one of the key family, into
    // this view's own tables.
    void ApplyStoredSetting(TQuonId messageId);
    void ApplyStoredSettings(const GUID& keyFamily);

protected:
    DECLARE_RESPONSE_TABLE(KymarViewBase);

private:
    IViewClass* m_viewClass = nullptr;         // not counted: it outlives its views
    IDocView2* m_docView = nullptr;            // not counted: the view owns this window
    KymarViewDocument* m_docDataInfo = nullptr; // not counted
};
