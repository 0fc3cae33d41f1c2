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
    DListBase() = default;
    DListBase(const DListBase&) = delete;
    DListBase& operator=(const DListBase&) = delete;
    // Items outlive the list: they are only unlinked.
    ~DListBase();

    Item* First() const { return m_first; }
    Item* Last() const { return m_last; }
    int32_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    void Append(Item* item);
    void Prepend(Item* item);
    void InsertBefore(Item* item, Item* before);
    void Remove(Item* item);
    // Unlinks and deletes every item.
    void DeleteAll();

private:
    Item* m_first = nullptr;
    Item* m_last = nullptr;
    int32_t m_count = 0;
};

// A list of one item type.
template <typename T>
class DListNode : public DListBase {
public:
    T* First() const { return static_cast<T*>(DListBase::First()); }
    T* Last() const { return static_cast<T*>(DListBase::Last()); }
    static T* Next(const T* item) { return static_cast<T*>(item->Item::Next()); }
};
