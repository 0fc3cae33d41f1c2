#include "base/text/GlobalMemStream.h"

#include <algorithm>
#include <climits>

namespace Kel {
namespace {

int32_t CharactersOf(HGLOBAL memory)
{
    return static_cast<int32_t>(std::min<SIZE_T>(GlobalSize(memory) / sizeof(char16_t), INT32_MAX));
}

} // namespace

GlobalMemStreamBuf::~GlobalMemStreamBuf()
{
    if (m_locked)
        GlobalUnlock(m_memory);
}

char16_t* GlobalMemStreamBuf::AcquireBuffer(int32_t* size, int32_t* used)
{
    *size = 0;
    *used = 0;
    if (!m_locked)
        m_locked = static_cast<char16_t*>(GlobalLock(m_memory));
    if (!m_locked)
        return nullptr;
    *size = CharactersOf(m_memory);
    *used = std::min(m_written, *size);
    return m_locked;
}

char16_t* GlobalMemStreamBuf::GrowBuffer(int32_t n, int32_t* size)
{
    if (m_locked) {
        GlobalUnlock(m_memory);
        m_locked = nullptr;
    }
    // On failure the block stays as it was: lock it again so the stream keeps its text.
    if (HGLOBAL grown = GlobalReAlloc(m_memory, 2 * static_cast<SIZE_T>(std::max(n, 0)), 0))
        m_memory = grown;
    m_locked = static_cast<char16_t*>(GlobalLock(m_memory));
    *size = m_locked ? CharactersOf(m_memory) : 0;
    return m_locked;
}

void GlobalMemStreamBuf::ReleaseBuffer()
{
    if (!m_locked)
        return;
    m_written = pbase() ? static_cast<int32_t>(pptr() - pbase()) : m_written;
    // The block may move once unlocked: no area may point into it.
    setp(nullptr, nullptr);
    setg(nullptr, nullptr, nullptr);
    GlobalUnlock(m_memory);
    m_locked = nullptr;
}

} // namespace Kel
