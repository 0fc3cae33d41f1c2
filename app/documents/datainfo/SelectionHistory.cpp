/*
 * Keeps the selections as a list with a current index, which Back and Forward move by one before
 * applying the entry found there. Add cuts off what lay ahead of the index, so a new selection
 * made after going back ends the way forward. An empty list has index 0, and both moves then
 * answer S_FALSE.
 */
#include "app/documents/datainfo/SelectionHistory.h"

namespace Kymar {

SelectionHistory::SelectionHistory(IUnknown* outer, Applier apply) : m_outer(outer), m_apply(std::move(apply))
{
    m_entries.reserve(kCapacity);
}

SelectionHistory::~SelectionHistory() = default;

HRESULT SelectionHistory::Back()
{
    if (m_current <= 0)
        return S_FALSE;
    --m_current;
    return Reapply();
}

HRESULT SelectionHistory::Forward()
{
    if (static_cast<size_t>(m_current) + 1 >= m_entries.size())
        return S_FALSE;
    ++m_current;
    return Reapply();
}

HRESULT SelectionHistory::CanGoBack(VARIANT_BOOL* can)
{
    if (!can)
        return E_POINTER;
    *can = m_current != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT SelectionHistory::CanGoForward(VARIANT_BOOL* can)
{
    if (!can)
        return E_POINTER;
    *can = static_cast<size_t>(m_current) + 1 < m_entries.size() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT SelectionHistory::Add(IMessage* selection)
{
    // With 5 entries and index 2, entries 3 and 4 go and the new one becomes entry 3. The cut
    // comes before the capacity test, so the oldest entry is dropped only when the list is still
    // full.
    if (static_cast<size_t>(m_current) + 1 < m_entries.size())
        m_entries.resize(static_cast<size_t>(m_current) + 1);
    if (m_entries.size() >= kCapacity)
        m_entries.erase(m_entries.begin());
    m_current = static_cast<int32_t>(m_entries.size());
    m_entries.emplace_back(selection);
    return S_OK;
}

HRESULT SelectionHistory::Clear()
{
    m_entries.clear();
    m_current = 0;
    return S_OK;
}

// The index has moved already; an entry without a selection leaves it moved.
HRESULT SelectionHistory::Reapply()
{
    IMessage* entry = m_entries[static_cast<size_t>(m_current)].get();
    Kel::COMPtr<IAutoKymarSelection> selection;
    if (!entry || FAILED(entry->QueryInterface(IAutoKymarSelection::iid, selection.ClearForOutputVoid())) || !selection)
        return S_FALSE;
    if (m_apply)
        m_apply(selection.get());
    return S_OK;
}

} // namespace Kymar
