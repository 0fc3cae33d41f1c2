#pragma once
// Reading, writing and seeking the data of one element along its chain: the engine under
// both a KelStream and a storage's directory.
#include <cstdint>

#include "app/documents/compound/Element.h"
#include "app/documents/compound/StorageAllocator.h"

namespace Kel {

class ChainStream {
public:
    // Neither is owned; the element's start and end are shared with its entry.
    ChainStream(StorageAllocator* allocator, Element* element);

    // At most the bytes up to the size; S_OK also when fewer remain.
    HRESULT Read(void* buffer, uint32_t count, uint32_t& read);
    // grew tells that the size followed the position.
    HRESULT Write(const void* buffer, uint32_t count, uint32_t& written, bool& grew);
    // The new position in the 64-bit form (offset low, raw cluster index high). A target past
    // the end lengthens the element with zeros; on a file opened for reading only it is not
    // lengthened, and the position (a plain offset) lies behind the end.
    HRESULT Seek(int64_t move, DWORD origin, uint64_t& newPosition, bool& grew);
    // Bytes added are zeros; a file opened for reading only refuses to grow.
    HRESULT SetSize(uint64_t size, bool& changed);

    StreamPosition Position() const { return m_position; }
    void Rewind() { m_position = m_element->start; }
    Element& GetElement() const { return *m_element; }
    StorageAllocator& Allocator() const { return *m_allocator; }

private:
    // Finds the position again when another user of the element shortened its chain.
    void Sync();
    // Writes zeros from the position up to the offset: clusters a growth chained still hold
    // what was in them before, which is no byte of this element.
    HRESULT Clear(StreamPosition from, int32_t to);

    StorageAllocator* m_allocator;
    Element* m_element;
    StreamPosition m_position;
    uint32_t m_generation = 0;
};

} // namespace Kel
