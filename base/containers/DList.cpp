/*
 * Links and unlinks items whose links are stored inside them, so list operations allocate nothing.
 * Insertions end in Link and removals in DListBase::Unlink, which keep neighbours, ends, owner and
 * count in step. The owner pointer ties an item to one list at a time, and its destructor uses it
 * to leave that list.
 */
#include "base/containers/DList.h"

Item::~Item()
{
    Unlink();
}

void Item::Unlink()
{
    if (m_owner)
        m_owner->Unlink(this);
}

DListBase::~DListBase()
{
    Clear();
}

void DListBase::Append(Item* item)
{
    Link(item, nullptr);
}

void DListBase::Prepend(Item* item)
{
    InsertBefore(item, nullptr);
}

void DListBase::InsertBefore(Item* item, Item* before)
{
    if (!before) {
        // The head: before the first item that stays in the list.
        before = m_first == item && item ? item->m_next : m_first;
        if (!before) {
            Link(item, nullptr);
            return;
        }
    }
    Link(item, before);
}

void DListBase::Link(Item* item, Item* before)
{
    if (!item || item == before || (before && before->m_owner != this))
        return;
    // Unlinked before the neighbours are read: when A moves before B in the list A, B, B's
    // previous would otherwise still be A, and A would link to itself.
    item->Unlink();
    item->m_owner = this;
    item->m_next = before;
    item->m_previous = before ? before->m_previous : m_last;
    if (item->m_previous)
        item->m_previous->m_next = item;
    else
        m_first = item;
    if (before)
        before->m_previous = item;
    else
        m_last = item;
    ++m_count;
}

void DListBase::Unlink(Item* item)
{
    if (!item || item->m_owner != this)
        return;
    if (item->m_previous)
        item->m_previous->m_next = item->m_next;
    else
        m_first = item->m_next;
    if (item->m_next)
        item->m_next->m_previous = item->m_previous;
    else
        m_last = item->m_previous;
    item->m_next = item->m_previous = nullptr;
    item->m_owner = nullptr;
    --m_count;
}

void DListBase::DeleteAll()
{
    while (m_first)
        delete m_first; // the destructor unlinks it
}

void DListBase::RemoveItem(Item* item, bool deleteItem)
{
    if (!item || item->m_owner != this)
        return;
    Unlink(item);
    if (deleteItem)
        delete item;
}

void DListBase::Clear()
{
    if (m_ownsItems) {
        DeleteAll();
        return;
    }
    // The items live on, so their owner must be cleared, or their destructors would call into a
    // destroyed list.
    while (m_first)
        Unlink(m_first);
}
