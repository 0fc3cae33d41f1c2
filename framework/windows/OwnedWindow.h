#pragma once
// Windows that an owner keeps one at a time and that may also go on their own (a user
// closes them): the owner holds the window through an OwnedWindowHolder, and the window's
// OwnedBase part clears the holder's pointer when the window object is destroyed, so that
// the owner sees it gone and never touches a deleted window.
#include <cstdint>

class OwnedWindowHolder;

class OwnedBase {
public:
    OwnedBase() = default;
    OwnedBase(const OwnedBase&) = delete;
    OwnedBase& operator=(const OwnedBase&) = delete;
    virtual ~OwnedBase()
    {
        if (m_ownerPointer && *m_ownerPointer == this)
            *m_ownerPointer = nullptr;
    }

private:
    friend class OwnedWindowHolder;
    OwnedBase** m_ownerPointer = nullptr; // where the holder keeps this window
};

// A small shared record {window, count}. Copies share the record; a holder that is shared
// leaves the window to the others and takes a record of its own before it changes (copy on
// write). The last holder of a record deletes the window it still holds.
class OwnedWindowHolder {
public:
    OwnedWindowHolder() : m_record(new Record) {}
    OwnedWindowHolder(const OwnedWindowHolder& other) : m_record(other.m_record) { ++m_record->count; }
    OwnedWindowHolder& operator=(const OwnedWindowHolder& other)
    {
        if (m_record != other.m_record) {
            Drop();
            m_record = other.m_record;
            ++m_record->count;
        }
        return *this;
    }
    ~OwnedWindowHolder() { Drop(); }

    OwnedBase* Get() const { return m_record->window; }
    template <typename T>
    T* As() const
    {
        return dynamic_cast<T*>(m_record->window);
    }
    bool IsShared() const { return m_record->count > 1; }

    // Holds the window, or none: a holder of its own deletes the window it held first.
    void Reset(OwnedBase* window)
    {
        if (m_record->count > 1) {
            --m_record->count;
            m_record = new Record;
        } else if (m_record->window && m_record->window != window) {
            delete m_record->window; // its OwnedBase part clears the pointer
        }
        Hold(window);
    }
    // Lets go of the window without deleting it: it goes by itself (a window that deletes
    // itself once closed); null when none was held.
    OwnedBase* Release()
    {
        OwnedBase* window = m_record->window;
        if (window && window->m_ownerPointer == &m_record->window)
            window->m_ownerPointer = nullptr;
        m_record->window = nullptr;
        return window;
    }

private:
    struct Record {
        OwnedBase* window = nullptr;
        int32_t count = 1;
    };

    void Hold(OwnedBase* window)
    {
        m_record->window = window;
        if (window)
            window->m_ownerPointer = &m_record->window;
    }
    void Drop()
    {
        if (--m_record->count > 0)
            return;
        delete m_record->window;
        delete m_record;
    }

    Record* m_record;
};
