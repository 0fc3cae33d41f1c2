/*
 * Tests the units and scale record: defaults, copying, comparison, sort key, range tables and
 * stored form. RecordingStream captures what Write sends, while ByteBuilder helpers lay out stored
 * bytes by hand for Read, so each direction is checked by itself as well as in a round trip. Much
 * of it rests on one rule: the displayed units and prefixedScale are derived from the scale, the
 * base units and the prefix index, and must be rebuilt when one of these changes.
 */
#include "base/files/UnitsScaleInfo.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <vector>

#include "base/errors/Errors.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"
#include "base/zxml/ZXML.h"
#include "platform/com/CodePage.h"
#include "platform/testing/ByteBuilder.h"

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
        // Words pass through ByteBuilder, so the recorded bytes have the same layout as the
        // expected ones built with it.
        const std::vector<uint8_t> le = ByteBuilder().U16(w).Take();
        return Put(le.data(), 2);
    }
    HRESULT WriteWord32(ULONG w) override
    {
        const std::vector<uint8_t> le = ByteBuilder().U32(w).Take();
        return Put(le.data(), 4);
    }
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
        // Strings are kept apart from the bytes, so byte comparisons cover the fixed part alone
        // and don't depend on how a real stream encodes text.
        strings.push_back(Utf16ToUtf8(Kel::String(text).View()));
        return S_OK;
    }
    HRESULT WriteUInt64(const uint64_t*) override { return E_NOTIMPL; }

    HRESULT Put(const uint8_t* data, size_t count)
    {
        // A write that would pass the limit is refused whole and stores nothing. With a limit of
        // 10, a 4-byte word fits, and after it a write of more than 6 bytes fails.
        if (failAfter >= 0 && static_cast<int>(bytes.size() + count) > failAfter)
            return E_FAIL;
        bytes.insert(bytes.end(), data, data + count);
        return S_OK;
    }

    std::vector<uint8_t> bytes;
    std::vector<std::string> strings;
    // The total number of bytes accepted before writes fail; negative means no limit.
    int failAfter = -1;
};

std::string Text(const Kel::String& text)
{
    return Utf16ToUtf8(text.View());
}


using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHeaderFormat14 = 0x550EAAAA;
constexpr uint32_t kHeaderFormat2 = 0x5502AAAA;

// The stored form of format 14: header and table words, then the record.
ByteBuilder Format14()
{
    ByteBuilder b;
    b.U32(kHeaderFormat14).U32(2).U32(0).U32(0);
    return b;
}

// Appends the version word and the 34 fixed bytes: scale 0.5, offset -2, two float limits, 2
// decimals, the prefix index and a 16-bit flag. The prefix is unsigned here so that a case can
// store -1 as 0xFFFFFFFF.
ByteBuilder& StoredBlock(ByteBuilder& b, uint32_t version, float upper, float lower, uint32_t prefix)
{
    return b.U32(version).F64(0.5).F64(-2).F32(upper).F32(lower).I32(2).U32(prefix).I16(-1);
}

// The length counts the closing zero and is followed by its negation, so the two words add up to
// 0: "V" gives 2 and 0xFFFFFFFE.
ByteBuilder& WideString(ByteBuilder& b, const std::u16string& text)
{
    const uint32_t length = static_cast<uint32_t>(text.size()) + 1;
    return b.U32(0x80000001).U32(length).U32(0u - length).Text16(text).U16(0);
}

// The record read from bytes, or the code it was refused with.
HRESULT Read(const Bytes& bytes, BaseUnitsScaleInfo& info)
{
    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinInStreamImpl in(&buffer, false);
    // Only XKel becomes a result code; another exception type would escape and fail the test.
    try {
        info.Read(&in);
        return S_OK;
    } catch (const XKel& error) {
        return error.Code();
    }
}

TEST(BaseUnitsScaleInfo, NewBasePartIsVoltsOverPlusMinusTenVolts)
{
    const BaseUnitsScaleInfo info;
    // 32000 steps of 0.0003125 V make the 10 V of the test's name, and the limits of 32767 reach
    // 10.24 V.
    EXPECT_EQ(info.scale, 0.0003125);
    EXPECT_EQ(info.offset, 0);
    EXPECT_EQ(info.upperLimit, 32767.0f);
    EXPECT_EQ(info.lowerLimit, -32767.0f);
    EXPECT_EQ(info.decimals, 3);
    EXPECT_EQ(info.prefixIndex, 1);
    // Any non-zero flag counts as set, so no exact value is expected.
    EXPECT_NE(info.unitFlag, 0);
    EXPECT_EQ(Text(info.unitsName.displayed), "V");
    EXPECT_EQ(info.prefixedScale, 0.0003125);
}

TEST(BaseUnitsScaleInfo, CopyLimitsTheScaleAndRebuildsTheName)
{
    // 1e300 lies beyond the float range, and the displayed text is spoiled on purpose. The copy
    // must limit both numbers to FLT_MAX and build "mV" anew from index 7 and "V" instead of
    // taking the text over.
    BaseUnitsScaleInfo source(1e300, -1e300, 1, 2, 3, 7, 1, u"V");
    source.unitsName.displayed = u"stale";
    BaseUnitsScaleInfo copy(source);
    EXPECT_EQ(copy.scale, FLT_MAX);
    EXPECT_EQ(copy.offset, -FLT_MAX);
    EXPECT_EQ(Text(copy.unitsName.displayed), "mV");
    EXPECT_EQ(copy.unitsName.prefix, u'm');
    EXPECT_EQ(copy.decimals, 3);
    EXPECT_EQ(copy.unitFlag, 1);
    EXPECT_EQ(copy.prefixedUnits, source.prefixedUnits);
    // The base units come back without the prefix.
    EXPECT_EQ(Text(copy.GetUnitsName()), "V");

    struct Case {
        int32_t index;
        double prefixedScale; // of a scale of 2
        const char* displayed;
    };
    // prefixedScale is the scale times the factor of the prefix: index 7 (m) gives 2 x 1000 =
    // 2000, index 9 (k) gives 2 x 0.001. Indexes 1 and 8 both mean no prefix, and index 0 has the
    // factor 0 and shows "?".
    const Case cases[] = {
        {0, 0, "?Pa"}, {1, 2, "Pa"}, {2, 2e18, "aPa"}, {7, 2000, "mPa"}, {8, 2, "Pa"}, {9, 0.002, "kPa"},
        {14, 2e-18, "EPa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        BaseUnitsScaleInfo info(2, -2, 0, 0, 0, c.index, 0, u"Pa");
        BaseUnitsScaleInfo copied(info);
        EXPECT_DOUBLE_EQ(copied.prefixedScale, c.prefixedScale);
        EXPECT_EQ(Text(copied.unitsName.displayed), c.displayed);
        // The target starts as a default record in volts, so the assignment has to rebuild the
        // derived values as well.
        BaseUnitsScaleInfo assigned;
        assigned = info;
        EXPECT_DOUBLE_EQ(assigned.prefixedScale, c.prefixedScale);
    }
}

TEST(BaseUnitsScaleInfo, PrefixAndUnitsRebuildTheDisplayedTextAndPrefixedScale)
{
    BaseUnitsScaleInfo info(1, -1, 0, 0, 0, 1, 0, u"V");
    EXPECT_EQ(Text(info.unitsName.displayed), "V");
    // A scale of 1 V per step is 0.001 kV, so the prefixed scale follows the prefix while the
    // scale itself stays.
    info.SetPrefixIndex(9);
    EXPECT_EQ(info.prefixIndex, 9);
    EXPECT_EQ(info.unitsName.prefix, u'k');
    EXPECT_EQ(Text(info.unitsName.displayed), "kV");
    EXPECT_DOUBLE_EQ(info.prefixedScale, 0.001);
    // Without a second argument SetUnits keeps the current prefix, here k; the call with 7
    // replaces both.
    info.SetUnits(u"A");
    EXPECT_EQ(Text(info.unitsName.displayed), "kA");
    info.SetUnits(u"Pa", 7);
    EXPECT_EQ(Text(info.unitsName.displayed), "mPa");
    EXPECT_DOUBLE_EQ(info.prefixedScale, 1000);
}

TEST(BaseUnitsScaleInfo, IsSame)
{
    const BaseUnitsScaleInfo base(10, -10, 1, 2, 3, 7, 1, u"V");
    struct Case {
        const char* what;
        BaseUnitsScaleInfo other;
        bool same;
    };
    // A relative scale difference of 1e-7 passes and one of 1e-3 doesn't. Flags are compared as
    // set or clear, so 1 equals 5, and a different prefix counts even when scale and units agree.
    const Case cases[] = {
        {"equal", BaseUnitsScaleInfo(10, -10, 1, 2, 3, 7, 1, u"V"), true},
        {"scale within rounding", BaseUnitsScaleInfo(10 * (1 + 1e-7), -10, 1, 2, 3, 7, 1, u"V"), true},
        {"scale differs", BaseUnitsScaleInfo(10.01, -10, 1, 2, 3, 7, 1, u"V"), false},
        {"offset differs", BaseUnitsScaleInfo(10, -9, 1, 2, 3, 7, 1, u"V"), false},
        {"upper limit differs", BaseUnitsScaleInfo(10, -10, 1.5f, 2, 3, 7, 1, u"V"), false},
        {"decimals differ", BaseUnitsScaleInfo(10, -10, 1, 2, 4, 7, 1, u"V"), false},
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
    // log10(2) x 1000 is 301.03, cut to 301. The hash is taken of the displayed text, prefix
    // included.
    EXPECT_EQ(millivolts.SortKey(), HashWideString(u"mV", 0) + 301);
    // Zero has no logarithm, so its magnitude is that of 1e-10. The result is negative, and the
    // unsigned sum wraps just as the subtraction below does.
    BaseUnitsScaleInfo zero(0, 0, 0, 0, 0, 1, 0, u"V");
    // log10(1e-10) x 1000 + 0.005 truncates toward zero.
    EXPECT_EQ(zero.SortKey(), HashWideString(u"V", 0) - 9999u);
}

TEST(BaseUnitsScaleInfo, WriteGivesVersionBlockAndName)
{
    BaseUnitsScaleInfo info(1.5, -0.25, 2.0f, -1.0f, 7, 9, 1, u"mmHg");
    RecordingStream stream;
    ASSERT_EQ(info.Write(&stream), S_OK);
    // 4 bytes for the version word and 34 for the fixed part: two doubles, two floats, two 32-bit
    // words and a 16-bit flag.
    ASSERT_EQ(stream.bytes.size(), 4u + 34u);
    const Bytes expected =
        ByteBuilder().U32(2).F64(1.5).F64(-0.25).F32(2.0f).F32(-1.0f).U32(7).U32(9).U16(1).Take();
    EXPECT_EQ(stream.bytes, expected);
    // The base units are written without the k of index 9; a reader rebuilds the displayed text
    // from the index.
    EXPECT_EQ(stream.strings, (std::vector<std::string>{"mmHg"}));

    RecordingStream failing;
    // The limit falls inside the fixed part, so Write must return the stream's error and never
    // reach the name.
    failing.failAfter = 10;
    EXPECT_EQ(info.Write(&failing), E_FAIL);
    EXPECT_TRUE(failing.strings.empty());
}

TEST(BaseUnitsScaleInfo, RangeTables)
{
    struct Case {
        const char* what;
        bool (*set)(BaseUnitsScaleInfo&);
        double scale;
        int32_t prefixIndex;
        int32_t decimals;
        float upper, lower;
        const char* displayed;
    };
    // Lambdas without captures convert to plain function pointers and can reach only static
    // locals, hence the static objects here.
    static const Kel::String amperes(u"A");
    static const Kel::String* units = &amperes;
    // The scale is the table's step over 16: range 8 gives 0.0005 / 16. A multiplier goes on top,
    // as in 4 x 0.05 / 16. Special and counter codes set the lower limit to -1, and SetRangeRow
    // takes the lower limit before the upper.
    const Case cases[] = {
        {"unit range 0", [](BaseUnitsScaleInfo& i) { return i.SetRange(0); }, 0.015625, 1, 1, 32767, -32767, "V"},
        {"unit range 8", [](BaseUnitsScaleInfo& i) { return i.SetRange(8); }, 0.0005 / 16, 7, 1, 32767, -32767, "mV"},
        {"unit range 17", [](BaseUnitsScaleInfo& i) { return i.SetRange(17); }, 5e-7 / 16, 6, 1, 32767, -32767,
         "\xC2\xB5V"},
        {"unit range 41", [](BaseUnitsScaleInfo& i) { return i.SetRange(41); }, 5e-15 / 16, 4, 3, 32767, -32767,
         "pV"},
        {"units, multiplier and prefix", [](BaseUnitsScaleInfo& i) { return i.SetRange(2, units, 4, 9); },
         4 * 0.05 / 16, 9, 2, 32767, -32767, "kA"},
        {"first special code", [](BaseUnitsScaleInfo& i) { return i.SetSpecialRange(10000); }, 1.0 / 16, 1, 0,
         32767, -1, "V"},
        {"last special code", [](BaseUnitsScaleInfo& i) { return i.SetSpecialRange(10119); }, 5e-7 / 16, 6, 1,
         32767, -1, "\xC2\xB5V"},
        {"counter code", [](BaseUnitsScaleInfo& i) { return i.SetCounterRange(10031); }, 1000.0 / 16, 9, 5, 32767,
         -1, "kV"},
        {"front-end row 0", [](BaseUnitsScaleInfo& i) { return i.SetRangeRow(0, -100, 200); }, 5.0 / 16, 1, 0,
         200, -100, "V"},
        {"front-end row 39", [](BaseUnitsScaleInfo& i) { return i.SetRangeRow(39, -1, 1); }, 5e-13 / 16, 4, 1, 1,
         -1, "pV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A scale of 1 and limits of 0 match none of the cases, so a setter that skips one of
        // these fields is noticed.
        BaseUnitsScaleInfo info(1, 0.5, 0, 0, 0, 1, 0, u"V");
        ASSERT_TRUE(c.set(info));
        EXPECT_DOUBLE_EQ(info.scale, c.scale);
        EXPECT_EQ(info.prefixIndex, c.prefixIndex);
        EXPECT_EQ(info.decimals, c.decimals);
        EXPECT_EQ(info.upperLimit, c.upper);
        EXPECT_EQ(info.lowerLimit, c.lower);
        EXPECT_EQ(Text(info.unitsName.displayed), c.displayed);
        EXPECT_DOUBLE_EQ(info.prefixedScale, c.scale * BaseUnitsScaleInfo::PrefixFactor(c.prefixIndex));
    }

    using Setter = bool (*)(BaseUnitsScaleInfo&);
    // Values just past the tables: unit ranges run from 0 to 41, special codes from 10000 to 10119
    // and front-end rows from 0 to 39.
    const Setter refused[] = {
        [](BaseUnitsScaleInfo& i) { return i.SetRange(42); },
        [](BaseUnitsScaleInfo& i) { return i.SetRange(-1); },
        [](BaseUnitsScaleInfo& i) { return i.SetSpecialRange(9999); },
        [](BaseUnitsScaleInfo& i) { return i.SetSpecialRange(10120); },
        [](BaseUnitsScaleInfo& i) { return i.SetCounterRange(10120); },
        [](BaseUnitsScaleInfo& i) { return i.SetRangeRow(40, 0, 1); },
    };
    for (Setter set : refused) {
        BaseUnitsScaleInfo info;
        EXPECT_FALSE(set(info));
        // A refused call must leave the record as it was, here the default one.
        EXPECT_TRUE(info.IsSame(BaseUnitsScaleInfo()));
    }
}

TEST(BaseUnitsScaleInfo, ReadsWhatWriteGives)
{
    BaseUnitsScaleInfo written(0.125, 3, 1000, -2000, 4, 6, 0, u"mmHg");
    Kel::MemoryOutBuf buffer(64);
    {
        // The scope ends the stream object before the buffer is read.
        Kel::BinOutStreamImpl out(&buffer, false, false);
        ASSERT_EQ(written.Write(&out), S_OK);
    }
    const auto* data = reinterpret_cast<const uint8_t*>(buffer.Data());
    BaseUnitsScaleInfo read;
    ASSERT_EQ(Read(Bytes(data, data + buffer.Size()), read), S_OK);
    EXPECT_TRUE(read.IsSame(written));
    // The prefix isn't part of the stored name; it is rebuilt from index 6, whose factor of 1e6
    // also gives 0.125e6 below.
    EXPECT_EQ(Text(read.unitsName.displayed), "\xC2\xB5mmHg");
    EXPECT_DOUBLE_EQ(read.prefixedScale, 0.125e6);
}

TEST(BaseUnitsScaleInfo, ReadOfTheStoredForm)
{
    struct Case {
        const char* what;
        uint32_t version;
        float upper, lower;
        uint32_t prefix;
        HRESULT result;
    };
    // Limits of 32000 from older records are widened to 32767 on reading. The prefix table ends at
    // 14, so 15 is the first index refused, and 0xFFFFFFFF reads as -1.
    const Case cases[] = {
        {"older full range", 2, 32000, -32000, 7, S_OK},
        {"newer version", 3, 1, -1, 7, Kel::KEL_E_NEWERVERSION2},
        {"prefix beyond the table", 2, 1, -1, 15, Kel::KEL_E_OUTOFRANGE},
        {"negative prefix", 2, 1, -1, 0xFFFFFFFF, Kel::KEL_E_OUTOFRANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteBuilder b = Format14();
        StoredBlock(b, c.version, c.upper, c.lower, c.prefix);
        WideString(b, u"V");
        BaseUnitsScaleInfo info;
        EXPECT_EQ(Read(b.Bytes(), info), c.result);
        // After a refusal only the code is checked, not what the record then holds.
        if (c.result != S_OK)
            continue;
        EXPECT_EQ(info.upperLimit, 32767.0f);
        EXPECT_EQ(info.lowerLimit, -32767.0f);
        EXPECT_EQ(info.scale, 0.5);
        EXPECT_EQ(Text(info.unitsName.displayed), "mV");
    }

    ByteBuilder cut = Format14();
    StoredBlock(cut, 2, 1, -1, 7);
    BaseUnitsScaleInfo info;
    Bytes bytes = cut.Take();
    // Removes the 2-byte flag and the last byte of the prefix index, so the stream ends inside the
    // fixed part.
    bytes.resize(bytes.size() - 3);
    EXPECT_EQ(Read(bytes, info), Kel::KEL_E_MAPSTREAMREAD);
}

TEST(BaseUnitsScaleInfo, ReadOfTheOldLayout)
{
    // Format 2 has no version word; a later stream with base version 1 keeps the same layout.
    ByteBuilder old;
    old.U32(kHeaderFormat2);
    ByteBuilder versioned = Format14();
    versioned.U32(1);
    for (ByteBuilder* b : {&old, &versioned}) {
        // The third number rescales the first two: the scale becomes 0.016 / 16 = 0.001 and the
        // offset 0.5 x 16 = 8. A prefix character and a zero-padded name of 31 bytes follow, then
        // the decimals, the flag and the prefix index.
        b->F64(0.016).F64(0.5).F64(16).U8('m').Raw("mmHg", 4).Zeros(27).U16(2).U16(0xFFFF).U32(7);
        // Starts with values unlike the expected ones, so a field the old layout fails to set
        // would show.
        BaseUnitsScaleInfo info(1, 1, 1, 1, 1, 1, 0, u"x");
        ASSERT_EQ(Read(b->Bytes(), info), S_OK);
        EXPECT_DOUBLE_EQ(info.scale, 0.001);
        EXPECT_DOUBLE_EQ(info.offset, 8);
        // The old layout has no field for the limits, so the reader supplies them: 2047 x 16 =
        // 32752.
        EXPECT_EQ(info.upperLimit, 32752.0f);
        EXPECT_EQ(info.lowerLimit, -32752.0f);
        EXPECT_EQ(info.decimals, 2);
        EXPECT_EQ(info.prefixIndex, 7);
        EXPECT_NE(info.unitFlag, 0);
        EXPECT_EQ(Text(info.unitsName.displayed), "mmmHg");
        EXPECT_DOUBLE_EQ(info.prefixedScale, 1);
    }
}

TEST(BaseUnitsScaleInfo, RangeLabelsReadTheFullScaleInTheBaseUnits)
{
    struct Label {
        int32_t range;
        bool made;
        const char* text;
    };
    // Range 17 has the scale 5e-7 / 16, and 32000 steps of it are 0.001 V, hence "1 mV" although
    // the range itself displays microvolts. Range 42 lies past the table: the call fails and the
    // old label is emptied.
    for (const Label& l : {Label{7, true, "2 V"}, Label{17, true, "1 mV"}, Label{42, false, ""}}) {
        BaseUnitsScaleInfo info;
        Kel::String label(u"old");
        EXPECT_EQ(FormatUnitRangeLabel(info, l.range, label), l.made) << l.range;
        EXPECT_EQ(Text(label), l.text) << l.range;
        if (l.made) {
            // Making a label also changes the record passed in: its decimals become 0.
            EXPECT_EQ(info.decimals, 0);
        }
    }
}

} // namespace
