/*
 * Keeps an array of values parallel to the list rows, paired by position alone, so the list must
 * keep its rows in the order of the AddItemValue calls.
 */
#include "controls/combos/TypedComboBox.h"

#include <algorithm>

namespace Kel {

void TypedComboBoxBase::AddItemValue(int32_t value, const char16_t* text)
{
    if (m_count == m_capacity) {
        // Starts at 8 and then doubles (8, 16, 32), so most additions copy nothing.
        const int capacity = std::max(8, m_capacity * 2);
        auto grown = std::make_unique<int32_t[]>(size_t(capacity));
        std::copy(m_values.get(), m_values.get() + m_count, grown.get());
        m_values = std::move(grown);
        m_capacity = capacity;
    }
    m_values[size_t(m_count++)] = value;
    AddString(text);
}

bool TypedComboBoxBase::SelectValue(int32_t value)
{
    for (int i = 0; i < m_count; ++i) {
        if (m_values[size_t(i)] == value) {
            SetSelIndex(i);
            return true;
        }
    }
    return false;
}

int32_t TypedComboBoxBase::ValueAt(int index, int32_t fallback) const
{
    return index >= 0 && index < m_count ? m_values[size_t(index)] : fallback;
}

void TypedComboBoxBase::ClearValues()
{
    // The allocated array stays for reuse.
    m_count = 0;
    if (GetHandle())
        ClearList();
}

} // namespace Kel
