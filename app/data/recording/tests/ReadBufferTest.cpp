/*
 * Tests the buffers that poly-line drawing uses to step through an enumerator's values. The source
 * hands out 0, 1, 2 and so on, so a value read is also its index, and a lost or repeated value
 * shows at once. Each test advances by steps of different sizes and checks how far the buffer
 * really moved, up to and past the source's end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "calc/framework/ReadBuffers.h"

namespace {

using namespace Kymar;

// The values 0, 1, 2 ... count - 1.
class CountingEnum final : public IEnumFloatEx {
public:
    explicit CountingEnum(int32_t count) : m_count(count) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = nullptr;
        // Other interfaces are refused, which is why the range buffer finds no queue in this
        // source.
        if (riid != IUnknown::iid && riid != IEnumFloatEx::iid)
            return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
    // Only counts and never deletes, because the tests keep the source on the stack.
    ULONG Release() override { return static_cast<ULONG>(--m_refs); }
    HRESULT Next(int32_t count, float* values, int32_t* fetched) override
    {
        int32_t n = 0;
        while (n < count && m_at < m_count)
            values[n++] = static_cast<float>(m_at++);
        *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(int32_t count, int32_t* skipped) override
    {
        const int32_t n = std::min(count, m_count - m_at);
        m_at += n;
        *skipped = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override { m_at = 0; return S_OK; }
    HRESULT Clone(IEnumFloatEx**) override { return E_NOTIMPL; }
    HRESULT GetPosition(int32_t* position) override { *position = m_at; return S_OK; }
    HRESULT GetRemaining(int32_t* count) override { *count = m_count - m_at; return S_OK; }
    HRESULT MayGrow(VARIANT_BOOL* answer) override { *answer = VARIANT_FALSE; return S_OK; }
    int32_t m_refs = 1;

private:
    int32_t m_count;
    int32_t m_at = 0;
};

TEST(ReadBufferTest, StepsThroughChunksAndSkips)
{
    CountingEnum source(200);
    PolyLineFloatBuffer buffer(&source);
    EXPECT_EQ(buffer.LastCount(), 32);
    EXPECT_EQ(buffer.Value(), 0.0f);
    // Inside, then across chunks, then past the end.
    for (const auto& [step, value] : std::vector<std::pair<int32_t, float>>{{5, 5}, {30, 35}, {100, 135}}) {
        EXPECT_EQ(buffer.Advance(step), step);
        ASSERT_FALSE(buffer.AtEnd());
        EXPECT_EQ(buffer.Value(), value);
        EXPECT_EQ(buffer.SourceIndex(), static_cast<int64_t>(value));
    }
    // From 135 only 65 steps are left to the end at 200, so the count returned is 65, not 100.
    EXPECT_EQ(buffer.Advance(100), 100 - (135 + 100 - 200));
    EXPECT_TRUE(buffer.AtEnd());
}

TEST(ReadBufferTest, RangeBufferReportsShortSkips)
{
    CountingEnum source(150);
    {
        PolyLineRangeBuffer buffer(&source);
        EXPECT_EQ(buffer.Queue(), nullptr);
        int32_t advanced = 0;
        EXPECT_EQ(buffer.Advance(10, &advanced), S_OK);
        EXPECT_EQ(advanced, 10);
        EXPECT_EQ(buffer.Value(), 10.0f);
        // All 140 steps are made, but they end at 150, where no value is left, so the answer is
        // S_FALSE despite the full count.
        EXPECT_EQ(buffer.Advance(140, &advanced), S_FALSE);
        EXPECT_EQ(advanced, 140);
        EXPECT_TRUE(buffer.AtEnd());
        EXPECT_EQ(buffer.Advance(5, &advanced), S_FALSE);
        EXPECT_EQ(advanced, 0);
    }
    // The buffer is gone by now, and any reference it took must have gone with it.
    EXPECT_EQ(source.m_refs, 1);
}

} // namespace
