#pragma once
// A drop-down list whose items each stand for a value of an enumeration: the value of the
// selected item is read back by its index, and an item is selected by its value.
#include <cstdint>
#include <memory>

#include "platform/ui/controls/Controls.h"

namespace Kel {

class TypedComboBoxBase : public TComboBox {
public:
    TypedComboBoxBase(TWindow* parent, int resourceId, TModule* module = nullptr)
        : TWindow(parent, nullptr, module), TComboBox(parent, resourceId, 0, module)
    {
    }

    // Appends the text as an item standing for the value.
    void AddItemValue(int32_t value, const char16_t* text);
    // Selects the first item of the value; false when no item has it.
    bool SelectValue(int32_t value);
    // The value of the item at the index; `fallback` for an index out of range.
    int32_t ValueAt(int index, int32_t fallback = 0) const;
    int32_t SelectedValue(int32_t fallback = 0) const { return ValueAt(GetSelIndex(), fallback); }
    int ValueCount() const { return m_count; }
    int ValueCapacity() const { return m_capacity; }
    // Empties the list and the values.
    void ClearValues();

private:
    std::unique_ptr<int32_t[]> m_values;
    int m_count = 0;
    int m_capacity = 0;
};

template <typename E>
class TypedComboBox : public TypedComboBoxBase {
public:
    using TypedComboBoxBase::TypedComboBoxBase;
    void AddItemValue(E value, const char16_t* text) { TypedComboBoxBase::AddItemValue(int32_t(value), text); }
    bool SelectValue(E value) { return TypedComboBoxBase::SelectValue(int32_t(value)); }
    E ValueAt(int index, E fallback = E{}) const { return E(TypedComboBoxBase::ValueAt(index, int32_t(fallback))); }
    E SelectedValue(E fallback = E{}) const { return ValueAt(GetSelIndex(), fallback); }
};

} // namespace Kel
