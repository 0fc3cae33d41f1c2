/*
 * Answers document calls with one fixed failure and keeps no state, so a test class can derive
 * from it and replace just the calls it needs. Because E_NOTIMPL fails SUCCEEDED, a call that the
 * test did not provide for shows up as an error and not as an empty result.
 */
#pragma once
// A framework document for tests: every document operation answers E_NOTIMPL until a test
// overrides it. Counting and the interfaces it answers are the test's own.
#include "framework/interfaces/DocumentInterfaces.h"

namespace doc_test {

class NullDocument : public IDocument {
public:
    // The stubs leave out parameters unwritten, so a caller must not read them after the failure.
    HRESULT GetDocumentClass(IDocumentClass**) override { return E_NOTIMPL; }
    HRESULT GetOwnerValue(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetOwner(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetParent(IDocument**) override { return E_NOTIMPL; }
    HRESULT GetRoot(IDocument**) override { return E_NOTIMPL; }
    HRESULT IsModified(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SetModified(VARIANT_BOOL) override { return E_NOTIMPL; }
    // The order of overrides here sets no slot; IDocument's own declaration does.
    HRESULT DocumentSlot10() override { return E_NOTIMPL; }
    HRESULT DocumentSlot11(ULONG) override { return E_NOTIMPL; }
    HRESULT DocumentSlot12() override { return E_NOTIMPL; }
    HRESULT MayViewClose(IDocView2*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT AddView(IDocView2*) override { return E_NOTIMPL; }
    HRESULT RemoveView(IDocView2*) override { return E_NOTIMPL; }
    HRESULT EnumChildDocuments(IEnumDocuments**) override { return E_NOTIMPL; }
    HRESULT EnumViews(IEnumViews**) override { return E_NOTIMPL; }
    HRESULT HasView(TQuonId, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT FindView(TQuonId, IDocView2**) override { return E_NOTIMPL; }
    HRESULT Close() override { return E_NOTIMPL; }
    HRESULT SetActiveView(IDocView2*) override { return E_NOTIMPL; }
    HRESULT GetViewCount(ULONG*) override { return E_NOTIMPL; }
    HRESULT DocumentSlot23() override { return E_NOTIMPL; }
    HRESULT UpdateDocument() override { return E_NOTIMPL; }
    HRESULT FindChildDocument(TQuonId, ULONG, IDocument**) override { return E_NOTIMPL; }
    HRESULT GetClassId(TQuonId*) override { return E_NOTIMPL; }
    HRESULT GetActiveView(IDocView2**) override { return E_NOTIMPL; }

protected:
    // Blocks deletion through a NullDocument pointer. A counted test class must delete itself
    // through its own type.
    ~NullDocument() = default;
};

} // namespace doc_test
