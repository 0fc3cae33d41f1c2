#pragma once
// Intrusive doubly linked lists: an item unlinks itself from its list when destroyed.
#include <cstdint>

class DListBase;

class Item {
public:
    Item() = default;
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    virtual ~Item();

    Item* Next() const { return m_next; }
    Item* Previous() const { return m_previous; }
    DListBase* Owner() const { return m_owner; }
    void Unlink();

private:
    friend class DListBase;
    Item* m_next = nullptr;
    Item* m_previous = nullptr;
    DListBase* m_owner = nullptr;
};

class DListBase {
public:
    // An owning list deletes its items when cleared or destroyed.
    explicit DListBase(bool ownsItems = false) : m_ownsItems(ownsItems) {}
    DListBase(const DListBase&) = delete;
    DListBase& operator=(const DListBase&) = delete;
    ~DListBase();

    Item* First() const { return m_first; }
    Item* Last() const { return m_last; }
    int32_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    bool OwnsItems() const { return m_ownsItems; }

    // Links at the tail; null is ignored.
    void Append(Item* item);
    void Prepend(Item* item);
    // Links before `before`; a null `before` links at the head. An item already in a
    // list moves.
    void InsertBefore(Item* item, Item* before);
    // Unlinks an item of this list, clearing its links and owner.
    void Unlink(Item* item);
    void Remove(Item* item) { Unlink(item); }
    // Unlinks the item and deletes it when asked.
    void RemoveItem(Item* item, bool deleteItem);
    // Deletes the items of an owning list (from the head), else unlinks them.
    void Clear();
    // Unlinks and deletes every item, owning or not.
    void DeleteAll();

private:
    // Links the item before `before`, or at the tail when `before` is null.
    void Link(Item* item, Item* before);

    bool m_ownsItems = false;
    Item* m_last = nullptr;
    Item* m_first = nullptr;
    int32_t m_count = 0;
};

// A list of one item type.
template <typename T>
class DListNode : public DListBase {
public:
    using DListBase::DListBase;
    T* First() const { return static_cast<T*>(DListBase::First()); }
    T* Last() const { return static_cast<T*>(DListBase::Last()); }
    static T* Next(const T* item) { return static_cast<T*>(item->Item::Next()); }
};
