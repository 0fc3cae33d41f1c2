#include "base/files/UnitsScaleInfo.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <vector>

#include "base/zxml/ZXML.h"
#include "platform/com/CodePage.h"

namespace {

// Records what is written, one entry per call.
class RecordingStream : public IBinOutStream {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT StreamState() override { return S_OK; }
    HRESULT TellPos(ULONG* pos) override
    {
        *pos = static_cast<ULONG>(bytes.size());
        return S_OK;
    }
    HRESULT SeekPos(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT WriteByte(unsigned char b) override { return Put(&b, 1); }
    HRESULT WriteWord16(unsigned short w) override
    {
        uint8_t le[2] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)};
        return Put(le, 2);
    }
    HRESULT WriteWord32(ULONG) override { return E_NOTIMPL; }
    HRESULT WriteFloat(float) override { return E_NOTIMPL; }
    HRESULT WriteDouble(double) override { return E_NOTIMPL; }
    HRESULT WriteBytes(const void* buffer, ULONG count) override
    {
        return Put(static_cast<const uint8_t*>(buffer), count);
    }
    HRESULT WriteDynId(unsigned short) override { return E_NOTIMPL; }
    HRESULT WriteQuonId(TQuonId) override { return E_NOTIMPL; }
    HRESULT WriteObject(IPersistObject*) override { return E_NOTIMPL; }
    HRESULT WriteSharedObject(IPersistObject*) override { return E_NOTIMPL; }
    HRESULT QueryWriteObject(IUnknown*) override { return E_NOTIMPL; }
    HRESULT QueryWriteSharedObject(IUnknown*) override { return E_NOTIMPL; }
    HRESULT WriteKelString(IAutoKelString* text) override
    {
        strings.push_back(Utf16ToUtf8(Kel::String(text).View()));
        return S_OK;
    }
    HRESULT WriteUInt64(const uint64_t*) override { return E_NOTIMPL; }

    HRESULT Put(const uint8_t* data, size_t count)
    {
        if (failAfter >= 0 && static_cast<int>(bytes.size() + count) > failAfter)
            return E_FAIL;
        bytes.insert(bytes.end(), data, data + count);
        return S_OK;
    }

    std::vector<uint8_t> bytes;
    std::vector<std::string> strings;
    int failAfter = -1;
};

std::string Text(const Kel::String& text)
{
    return Utf16ToUtf8(text.View());
}

TEST(BaseUnitsScaleInfo, CopyLimitsTheRangeAndRebuildsTheName)
{
    BaseUnitsScaleInfo source(1e300, -1e300, 1, 2, 3, 7, 1, u"V");
    source.unitsName.displayed = u"stale";
    BaseUnitsScaleInfo copy(source);
    EXPECT_EQ(copy.top, FLT_MAX);
    EXPECT_EQ(copy.bottom, -FLT_MAX);
    EXPECT_EQ(Text(copy.unitsName.displayed), "mV");
    EXPECT_EQ(copy.unitsName.prefix, u'm');
    EXPECT_EQ(copy.value3, 3);
    EXPECT_EQ(copy.flag, 1);
    EXPECT_EQ(copy.prefixedUnits, source.prefixedUnits);
    EXPECT_EQ(Text(copy.GetUnitsName()), "V");

    struct Case {
        int32_t index;
        double scaledTop; // of a top of 2
        const char* displayed;
    };
    const Case cases[] = {
        {0, 0, "?Pa"}, {1, 2, "Pa"}, {2, 2e18, "aPa"}, {7, 2000, "mPa"}, {8, 2, "Pa"}, {9, 0.002, "kPa"},
        {14, 2e-18, "EPa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        BaseUnitsScaleInfo info(2, -2, 0, 0, 0, c.index, 0, u"Pa");
        BaseUnitsScaleInfo copied(info);
        EXPECT_DOUBLE_EQ(copied.scaledTop, c.scaledTop);
        EXPECT_EQ(Text(copied.unitsName.displayed), c.displayed);
        BaseUnitsScaleInfo assigned;
        assigned = info;
        EXPECT_DOUBLE_EQ(assigned.scaledTop, c.scaledTop);
    }
}

TEST(BaseUnitsScaleInfo, SetPrefixIndexRebuildsTheDisplayedText)
{
    BaseUnitsScaleInfo info(1, -1, 0, 0, 0, 1, 0, u"V");
    EXPECT_EQ(Text(info.unitsName.displayed), "V");
    info.SetPrefixIndex(9);
    EXPECT_EQ(info.prefixIndex, 9);
    EXPECT_EQ(info.unitsName.prefix, u'k');
    EXPECT_EQ(Text(info.unitsName.displayed), "kV");
    info.SetPrefixIndex(1);
    EXPECT_EQ(Text(info.unitsName.displayed), "V");
}

TEST(BaseUnitsScaleInfo, IsSame)
{
    const BaseUnitsScaleInfo base(10, -10, 1, 2, 3, 7, 1, u"V");
    struct Case {
        const char* what;
        BaseUnitsScaleInfo other;
        bool same;
    };
    const Case cases[] = {
        {"equal", BaseUnitsScaleInfo(10, -10, 1, 2, 3, 7, 1, u"V"), true},
        {"top within rounding", BaseUnitsScaleInfo(10 * (1 + 1e-7), -10, 1, 2, 3, 7, 1, u"V"), true},
        {"top differs", BaseUnitsScaleInfo(10.01, -10, 1, 2, 3, 7, 1, u"V"), false},
        {"bottom differs", BaseUnitsScaleInfo(10, -9, 1, 2, 3, 7, 1, u"V"), false},
        {"a value differs", BaseUnitsScaleInfo(10, -10, 1, 2, 4, 7, 1, u"V"), false},
        {"other units", BaseUnitsScaleInfo(10, -10, 1, 2, 3, 7, 1, u"A"), false},
        {"other prefix", BaseUnitsScaleInfo(10, -10, 1, 2, 3, 6, 1, u"V"), false},
        {"flags both set", BaseUnitsScaleInfo(10, -10, 1, 2, 3, 7, 5, u"V"), true},
        {"one flag clear", BaseUnitsScaleInfo(10, -10, 1, 2, 3, 7, 0, u"V"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base.IsSame(c.other), c.same) << c.what;
}

TEST(BaseUnitsScaleInfo, SortKeyAddsTheMagnitudeToTheNameHash)
{
    BaseUnitsScaleInfo millivolts(2, -2, 0, 0, 0, 7, 0, u"V");
    EXPECT_EQ(millivolts.SortKey(), HashWideString(u"mV", 0) + 301);
    BaseUnitsScaleInfo zero(0, 0, 0, 0, 0, 1, 0, u"V");
    // log10(1e-10) x 1000 + 0.005 truncates toward zero.
    EXPECT_EQ(zero.SortKey(), HashWideString(u"V", 0) - 9999u);
}

TEST(BaseUnitsScaleInfo, WriteGivesVersionBlockAndName)
{
    BaseUnitsScaleInfo info(1.5, -0.25, 0x01020304, -1, 7, 9, 1, u"mmHg");
    RecordingStream stream;
    ASSERT_EQ(info.Write(&stream), S_OK);
    ASSERT_EQ(stream.bytes.size(), 2u + 34u);
    EXPECT_EQ(stream.bytes[0], 2);
    EXPECT_EQ(stream.bytes[1], 0);
    double top = 0, bottom = 0;
    std::memcpy(&top, &stream.bytes[2], 8);
    std::memcpy(&bottom, &stream.bytes[10], 8);
    EXPECT_EQ(top, 1.5);
    EXPECT_EQ(bottom, -0.25);
    const std::vector<uint8_t> rest(stream.bytes.begin() + 18, stream.bytes.end());
    EXPECT_EQ(rest, (std::vector<uint8_t>{4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 9, 0, 0, 0, 1, 0}));
    EXPECT_EQ(stream.strings, (std::vector<std::string>{"mmHg"}));

    RecordingStream failing;
    failing.failAfter = 10;
    EXPECT_EQ(info.Write(&failing), E_FAIL);
    EXPECT_TRUE(failing.strings.empty());
}

} // namespace
