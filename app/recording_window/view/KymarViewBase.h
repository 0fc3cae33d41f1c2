#pragma once
// The common base of the views of a recording document: the link to the document, the
// view's identity for view-specific messages and the replay of its stored settings.
#include <array>

#include "framework/client/messages/Selection.h"
#include "framework/interfaces/SettingsRegistrar.h"
#include "framework/windows/ViewBase.h"

namespace Kymar {
class KymarMemData;
}

// What a view reaches of its recording document. The document's data object answers it
// beside IDocument, so that a view finds it from the framework document it is given.
class KymarViewDocument {
public:
    virtual IAutoKymarSelection* GetDocumentSelection() = 0;
    virtual Kymar::KymarMemData* GetMemData() = 0;
    // The registrar of the document's settings representation.
    virtual ISettingsRegistrar* GetSettingsRegistrar() = 0;
    // The user interface of the recording units.
    virtual IUnknown* GetTorvelUI() = 0;

protected:
    ~KymarViewDocument() = default;
};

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
