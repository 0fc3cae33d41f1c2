#pragma once
// Lock bytes over memory for tests of what a medium's failures do to a compound file.
//
//   auto* medium = new StoppingLockBytes(image, 40);   // takes 40 more sectors, then no more
//   medium->Stop();                                     // or: no writes from now on
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/storage/Storage.h"

// Lock bytes over memory that stop taking writes after a budget of sectors, as a
// medium does when the machine stops: the write that exhausts the budget lands only
// in part (except the one-sector header write, which a disk writes whole or not at all).
class StoppingLockBytes final : public ComObject<ILockBytes> {
public:
    // The budget counts sectors of 512 bytes.
    static constexpr ULONG kUnit = 512;
    StoppingLockBytes(std::vector<uint8_t> bytes, int budget) : m_bytes(std::move(bytes)), m_budget(budget) {}

    HRESULT ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read) override
    {
        uint64_t at = offset.QuadPart;
        ULONG n = at >= m_bytes.size() ? 0 : static_cast<ULONG>(std::min<uint64_t>(count, m_bytes.size() - at));
        std::memcpy(buffer, m_bytes.data() + at, n);
        *read = n;
        return S_OK;
    }
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written) override
    {
        *written = 0;
        ULONG n = std::min<uint64_t>(count, static_cast<uint64_t>(m_budget) * kUnit);
        if (offset.QuadPart == 0 && n < count)
            n = 0;
        uint64_t end = offset.QuadPart + n;
        if (m_bytes.size() < end)
            m_bytes.resize(end);
        std::memcpy(m_bytes.data() + offset.QuadPart, buffer, n);
        ULONG units = (n + kUnit - 1) / kUnit;
        m_budget -= static_cast<int>(units);
        m_units += static_cast<int>(units);
        *written = n;
        return n == count ? S_OK : STG_E_WRITEFAULT;
    }
    HRESULT Flush() override { return S_OK; }
    HRESULT SetSize(ULARGE_INTEGER size) override
    {
        if (m_budget <= 0)
            return STG_E_WRITEFAULT;
        m_bytes.resize(size.QuadPart);
        return S_OK;
    }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD) override
    {
        *stat = STATSTG{};
        stat->type = STGTY_LOCKBYTES;
        stat->cbSize.QuadPart = m_bytes.size();
        return S_OK;
    }

    // The medium fills up: no write lands any more.
    void Stop() { m_budget = 0; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    int Units() const { return m_units; }

private:
    ~StoppingLockBytes() = default;
    std::vector<uint8_t> m_bytes;
    int m_budget;
    int m_units = 0;
};
