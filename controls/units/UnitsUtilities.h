#pragma once
// Walking a COM enumerator in batches, and a created font selected into a DC for a scope.
#include <array>

#include "platform/com/HResult.h"
#include "platform/com/Types.h"
#include "platform/ui/Dc.h"

namespace KelControls {

// Walks an enumerator of interfaces (IEnumXxx with Next (count, items, fetched)) in batches
// of 16; the iterator holds a reference to the enumerator and to the current batch.
template <typename Enum, typename Item>
class BufferedEnumIterator {
public:
    static constexpr ULONG kBatch = 16;

    explicit BufferedEnumIterator(Enum* enumerator) : m_enum(enumerator)
    {
        if (m_enum) {
            m_enum->AddRef();
            FetchNext();
        }
    }
    ~BufferedEnumIterator()
    {
        ReleaseBatch();
        if (m_enum)
            m_enum->Release();
    }
    BufferedEnumIterator(const BufferedEnumIterator&) = delete;
    BufferedEnumIterator& operator=(const BufferedEnumIterator&) = delete;

    // The item at the current position (not referenced for the caller), null at the end.
    Item* Current() const { return m_position < m_end ? *m_position : nullptr; }
    bool AtEnd() const { return m_position >= m_end; }
    // Moves on, fetching the next batch when this one is done; false at the end.
    bool Advance()
    {
        if (m_position < m_end)
            ++m_position;
        if (m_position < m_end)
            return true;
        return FetchNext();
    }
    // Releases the current batch and asks for up to 16 more; whether any came.
    bool FetchNext()
    {
        ReleaseBatch();
        if (!m_enum)
            return false;
        m_fetched = 0;
        m_result = m_enum->Next(kBatch, m_batch.data(), &m_fetched);
        if (FAILED(m_result) || m_fetched > kBatch)
            m_fetched = 0;
        m_total += m_fetched;
        m_begin = m_position = m_batch.data();
        m_end = m_begin + m_fetched;
        return m_fetched > 0;
    }
    void Reset()
    {
        ReleaseBatch();
        m_total = 0;
        if (m_enum) {
            m_enum->Reset();
            FetchNext();
        }
    }
    ULONG TotalFetched() const { return m_total; }
    HRESULT LastResult() const { return m_result; }

private:
    void ReleaseBatch()
    {
        for (Item** p = m_begin; p && p < m_end; ++p)
            if (*p)
                (*p)->Release();
        m_begin = m_position = m_end = nullptr;
        m_fetched = 0;
    }

    Item** m_position = nullptr;
    Item** m_begin = nullptr;
    Item** m_end = nullptr;
    ULONG m_fetched = 0;
    ULONG m_total = 0;
    Enum* m_enum;
    HRESULT m_result = S_OK;
    std::array<Item*, kBatch> m_batch{};
};

// A point font of the default size in the given styles, selected into the DC until the
// scope ends.
class ScopedDCFont {
public:
    ScopedDCFont(TDC& dc, bool bold, bool italic, bool underline);
    ~ScopedDCFont();
    ScopedDCFont(const ScopedDCFont&) = delete;
    ScopedDCFont& operator=(const ScopedDCFont&) = delete;
    const TFont& Font() const { return m_font; }

private:
    TDC& m_dc;
    TFont m_font;
};

}  // namespace KelControls
