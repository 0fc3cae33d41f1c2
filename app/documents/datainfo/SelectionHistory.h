#pragma once
// The back-and-forward list of the selections made in a document. It lives aggregated in
// the document's data object: its IUnknown is the controlling outer object's.
#include <functional>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "framework/client/messages/Selection.h"
#include "framework/interfaces/FileFormatInterfaces.h"

namespace Kymar {

class SelectionHistory final : public ISelectionHistory {
public:
    static constexpr size_t kCapacity = 32;
    // Sets the document's selection to a re-applied entry's; the data object gives the
    // document's own setter.
    using Applier = std::function<HRESULT(IAutoKymarSelection* selection)>;

    SelectionHistory(IUnknown* outer, Applier apply);
    ~SelectionHistory();
    SelectionHistory(const SelectionHistory&) = delete;
    SelectionHistory& operator=(const SelectionHistory&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override { return m_outer->QueryInterface(riid, object); }
    ULONG AddRef() override { return m_outer->AddRef(); }
    ULONG Release() override { return m_outer->Release(); }

    HRESULT Back() override;
    HRESULT Forward() override;
    HRESULT CanGoBack(VARIANT_BOOL* can) override;
    HRESULT CanGoForward(VARIANT_BOOL* can) override;
    HRESULT Add(IMessage* selection) override;
    HRESULT Clear() override;

    size_t Count() const { return m_entries.size(); }
    int32_t Current() const { return m_current; }
    IMessage* EntryAt(size_t index) const { return m_entries[index].get(); }

private:
    HRESULT Reapply();

    IUnknown* m_outer;
    Applier m_apply;
    std::vector<Kel::COMPtr<IMessage>> m_entries;
    int32_t m_current = 0;
};

} // namespace Kymar
