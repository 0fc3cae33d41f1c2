#pragma once
// A source of samples for the enumerator tests: IEnumFloatEx over values the test gives,
// shared by every clone. A live source answers S_FALSE at the end of what it has and keeps
// saying it may grow (slot 9 -1, the recording's own sense) until the test completes it;
// values may be appended meanwhile. Calls that reach the values are counted.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "framework/interfaces/IEnumValues.h"
#include "platform/com/ComObject.h"

namespace calc_test {

struct ArrayData {
    std::vector<float> values;
    bool complete = true;
    // Next and Skip calls of every reader of the data.
    int nextCalls = 0;
    int skipCalls = 0;
    // Values handed out by Next, over every reader.
    int64_t delivered = 0;
    int readers = 0;
};

class ArraySource final : public ComObject<IEnumFloatEx> {
public:
    explicit ArraySource(std::shared_ptr<ArrayData> data, int32_t position = 0)
        : m_data(std::move(data)), m_position(position)
    {
        ++m_data->readers;
    }

    HRESULT Next(int32_t count, float* values, int32_t* fetched) override
    {
        ++m_data->nextCalls;
        const int32_t have = Size() - m_position;
        const int32_t n = std::clamp(count, 0, std::max(have, 0));
        std::copy_n(m_data->values.begin() + m_position, n, values);
        m_position += n;
        m_data->delivered += n;
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(int32_t count, int32_t* skipped) override
    {
        ++m_data->skipCalls;
        const int64_t target = std::clamp<int64_t>(int64_t{m_position} + count, 0, Size());
        const auto moved = static_cast<int32_t>(target - m_position);
        m_position = static_cast<int32_t>(target);
        if (skipped)
            *skipped = moved;
        return moved == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFloatEx** copy) override
    {
        *copy = new ArraySource(m_data, m_position);
        return S_OK;
    }
    HRESULT GetPosition(int32_t* position) override
    {
        *position = m_position;
        return S_OK;
    }
    HRESULT GetRemaining(int32_t* count) override
    {
        *count = Size() - m_position;
        return S_OK;
    }
    HRESULT MayGrow(VARIANT_BOOL* answer) override
    {
        *answer = m_data->complete ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }

private:
    ~ArraySource() override { --m_data->readers; }
    int32_t Size() const { return static_cast<int32_t>(m_data->values.size()); }

    std::shared_ptr<ArrayData> m_data;
    int32_t m_position;
};

// A source over values, with its data for the test to watch or extend.
struct ArraySourceMade {
    Kel::COMPtr<IEnumFloatEx> source;
    std::shared_ptr<ArrayData> data;
};

inline ArraySourceMade MakeArraySource(std::vector<float> values, bool complete = true)
{
    auto data = std::make_shared<ArrayData>();
    data->values = std::move(values);
    data->complete = complete;
    ArraySourceMade made{{}, data};
    made.source.Attach(new ArraySource(data));
    return made;
}

} // namespace calc_test
