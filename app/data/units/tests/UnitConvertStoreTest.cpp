/*
 * Checks how units conversions are stored and read again, both as bare records and through
 * UnitConvHandle. Stored builds the bytes of a record by hand for a given stream format and record
 * version, so the reader is tested against fixed layouts and not only against what the current
 * writer produces. The damage tests patch such images at computed offsets, which means that a
 * change to the layout in Stored must be carried over to those offsets. The last test follows a
 * stored user unit into the list of user units and from there into a unit library.
 */
#include "app/data/units/UnitConvertInfo.h"

#include <algorithm>

#include "app/data/units/UnitLibrary.h"
#include "app/data/units/tests/UnitsFixture.h"
#include "base/errors/ResultCodes.h"

namespace units_test {
namespace {

using UnitConvert::Conversion;

// The base has prefix index 7, so the points run from 0.5 mV to 1.5 mV and map to 10 and 30 cmH2O:
// 20 / 0.001 V gives a user scale of 20000 and an offset of 0.
UnitConvertInfo Sample()
{
    UnitConvertInfo info = UnitConvertInfo::FromPoints(
        UnitConvert::PointFlags::kUserUnitFlag, BaseUnitsScaleInfo(0.001, 4, 1000, -1000, 2, 7, -1, u"V"),
        Kel::String(u"V"), {Kel::String(u"0.5"), Kel::String(u"1.5"), Kel::String(u"10"), Kel::String(u"30")},
        Kel::String(u"cmH2O"), 1, 8);
    // Set by hand after the line was made from two points, so that a nonzero value goes through
    // the stream without changing the scale.
    info.onePoint = true;
    return info;
}

// The parts of a stored conversion as each form has them: base 0.001 per count in mV with
// an offset of 4, user part 20 x + 5 in kPa, texts "0.5", "1.5", "2.5" and "3.5".
Bytes Stored(uint32_t format, uint32_t version, const std::u16string& userName = u"Pa")
{
    // Formats 1 and 2 have no version word, so they must be called with version 0 for the later
    // branches to follow the old layout.
    ByteBuilder b = StreamImage(format);
    if (format > 2) {
        b.U32(version);
        b.U32(2).F64(0.001).F64(4).F32(32000).F32(-32000).I32(2).U32(7).I16(-1);
        PutString(b, format, u"V");
    } else {
        // The oldest base part has other scales: 0.016 / 16 = 0.001 per count and 0.25 x 16 = 4
        // counts of offset, the same values as in the newer form. The units take 32 bytes, the
        // prefix letter first and zeros after the name.
        b.F64(0.016).F64(0.25).F64(16).U8('m').Raw("V", 1).Zeros(30).U16(2).U16(0).U32(0);
    }
    if (version < 2) {
        const std::string narrow(userName.begin(), userName.end());
        // Offset before scale here, the reverse of the newer form. Prefix letter, name and zeros
        // make 32 bytes, so the name may have at most 31 characters; a longer one would wrap the
        // count of zeros.
        b.F64(5).F64(20).U16(1).U16(0xFFFF).U8('k').Raw(narrow.data(), narrow.size()).Zeros(31 - narrow.size());
    } else {
        // Scale, offset, decimals, prefix index 9 for "k", then the unit flag and the active flag.
        b.F64(20).F64(5).I32(1).I32(9).I16(-1).I16(-1);
        if (version >= 4)
            b.U32(0x80000000);
        PutString(b, format, userName);
    }
    for (const char16_t* text : {u"0.5", u"1.5", u"2.5", u"3.5"})
        PutString(b, format, text);
    // The one-point byte exists from version 1 on; without it a conversion reads as two-point.
    if (version != 0)
        b.U8(1);
    return b.Take();
}

class UnitConvertStoreTest : public UnitsTest {
protected:
    HRESULT ReadBack(const Bytes& bytes, Kel::COMPtr<IUnitsConversion>& read)
    {
        Conversion* made = nullptr;
        const HRESULT hr = UnitConvert::ReadConversion(&Read(bytes), &made);
        // Takes over the reference from ReadConversion; after a failure made is still null and
        // read ends up empty.
        read = Adopt<IUnitsConversion>(made);
        return hr;
    }
};

TEST_F(UnitConvertStoreTest, WrittenConversionReadsBackEqual)
{
    Kel::COMPtr<IUnitsConversion> written = Adopt<IUnitsConversion>(Conversion::Intern(Sample()));
    UnitConvHandle handle;
    UnitConvert::Assign(handle, written);
    const Bytes bytes = Write([&](IBinOutStream& out) {
        // The same handle is written twice into one stream, so the reader must also make two
        // reads, in order, from one stream object.
        EXPECT_EQ(handle.Write(&out), S_OK);
        EXPECT_EQ(handle.Write(&out), S_OK);
    });

    // Read in a run where the written conversion is gone: a new object, equal to it.
    const UnitConvertInfo expected = Sample();
    // Both holders have to let go before reading. While the conversion lives, an equal one would
    // resolve to the same object and the test would not show that it was rebuilt.
    handle.Assign(nullptr);
    written.Reset();
    UnitConvHandle first, second;
    Kel::BinInStreamImpl& in = Read(bytes);
    ASSERT_EQ(first.Read(&in), S_OK);
    ASSERT_EQ(second.Read(&in), S_OK);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_TRUE(UnitConvert::Of(first).Info().Equals(expected));
    EXPECT_TRUE(UnitConvert::Of(first).Info().onePoint);
    EXPECT_EQ(UnitConvert::Of(first).Info().creationFlags, static_cast<int32_t>(0x20000000));
    EXPECT_NE(UnitConvert::Of(first).Info().user.unitFlag, 0);
}

TEST_F(UnitConvertStoreTest, TextsAreStoredWithNeutralSeparators)
{
    PinnedLocale comma(u",", u";");
    UnitConvertInfo info = Sample();
    info.calibrationTexts = {Kel::String(u"0,5"), Kel::String(u"1,5"), Kel::String(u"10"), Kel::String(u"30")};
    const Bytes bytes = Write([&](IBinOutStream& out) { EXPECT_EQ(info.Write(&out), S_OK); });
    const Bytes neutral = ByteBuilder().Text16(u"0.5").Take();
    // Looks for the point form in the raw bytes, which shows that the comma of the current locale
    // did not reach the stream.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), neutral.begin(), neutral.end()), bytes.end());
    UnitConvertInfo read;
    read.Read(&Read(bytes));
    // Under the same locale the neutral "0.5" turns back into "0,5".
    EXPECT_EQ(Text(read.calibrationTexts[0]), "0,5");
    EXPECT_TRUE(read.Equals(info));
}

TEST_F(UnitConvertStoreTest, EveryOlderFormReads)
{
    struct Case {
        uint32_t format;
        uint32_t version;
        float limit;
        int16_t unitFlag;
        int32_t creationFlags;
        bool onePoint;
    };
    // The stored limit of 32000 does not come back: the reader gives 32752 for formats 1 and 2 and
    // 32767 for the others. Versions 2 to 4 hold a unit flag of -1 as well, but it reads as 0
    // before version 5. Creation flags come from version 4 on.
    const Case cases[] = {
        {1, 0, 32752, 0, 0, false},  {2, 0, 32752, 0, 0, false},          {3, 0, 32767, 0, 0, false},
        {14, 1, 32767, 0, 0, true},  {14, 2, 32767, 0, 0, true},          {14, 3, 32767, 0, 0, true},
        {14, 4, 32767, 0, static_cast<int32_t>(0x80000000), true},
        {9, 5, 32767, -1, static_cast<int32_t>(0x80000000), true},
        {14, 5, 32767, -1, static_cast<int32_t>(0x80000000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " version " << c.version);
        Kel::COMPtr<IUnitsConversion> read;
        ASSERT_EQ(ReadBack(Stored(c.format, c.version), read), S_OK);
        const UnitConvertInfo& info = UnitConvert::FromInterface(read)->Info();
        EXPECT_DOUBLE_EQ(info.base.scale, 0.001);
        EXPECT_DOUBLE_EQ(info.base.offset, 4);
        EXPECT_EQ(info.base.upperLimit, c.limit);
        EXPECT_EQ(info.base.lowerLimit, -c.limit);
        EXPECT_EQ(info.base.decimals, 2);
        EXPECT_EQ(Text(info.base.unitsName.displayed), "mV");
        // 0.001 V per count is 1 mV per count; in the same way a user scale of 20 Pa becomes 0.02
        // kPa below.
        EXPECT_DOUBLE_EQ(info.base.prefixedScale, 1);
        EXPECT_DOUBLE_EQ(info.user.scale, 20);
        EXPECT_DOUBLE_EQ(info.user.offset, 5);
        EXPECT_EQ(info.user.decimals, 1);
        EXPECT_TRUE(info.IsActive());
        EXPECT_EQ(Text(info.userUnits.displayed), "kPa");
        EXPECT_DOUBLE_EQ(info.prefixedUserScale, 0.02);
        EXPECT_EQ(info.user.unitFlag, c.unitFlag);
        EXPECT_EQ(info.creationFlags, c.creationFlags);
        EXPECT_EQ(info.onePoint, c.onePoint);
        EXPECT_EQ(Text(info.calibrationTexts[3]), "3.5");
    }
}

TEST_F(UnitConvertStoreTest, DamagedFormsAreRefused)
{
    struct Case {
        const char* what;
        Bytes bytes;
        HRESULT code;
    };
    Bytes newerBase = Stored(14, 5);
    // The image starts with 16 bytes of header and 4 of conversion version; then comes the version
    // of the base part, raised here from 2 to 3.
    newerBase[16 + 4] = 3;
    Bytes badPrefix = Stored(14, 5);
    // After the base version come two doubles, two floats and the decimals, 8 + 8 + 4 + 4 + 4 = 28
    // bytes, and then the prefix index.
    badPrefix[16 + 4 + 4 + 28] = 15;
    Bytes badString = Stored(14, 5);
    // The check word of the base units name.
    badString[16 + 4 + 4 + 34 + 8] ^= 1;
    Bytes cut = Stored(14, 5);
    // Drops the one-point byte, the last of the record, so that everything before it still reads.
    cut.pop_back();
    const Case cases[] = {
        {"newer conversion", ByteBuilder(StreamImage(14)).U32(6).Take(), Kel::KEL_E_NEWERVERSION2},
        {"newer base part", newerBase, Kel::KEL_E_NEWERVERSION2},
        {"prefix beyond the table", badPrefix, Kel::KEL_E_OUTOFRANGE},
        {"damaged string", badString, Kel::KEL_E_ARRAYSIZE},
        {"short stream", cut, Kel::KEL_E_MAPSTREAMREAD},
        {"empty stream", StreamImage(14).Take(), Kel::KEL_E_MAPSTREAMREAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kel::COMPtr<IUnitsConversion> read;
        EXPECT_EQ(ReadBack(c.bytes, read), c.code);
        EXPECT_FALSE(read);

        // A handle reports every bad record alike.
        ByteBuilder handleImage = StreamImage(14);
        // Places the same record behind a handle's own word. The first 16 bytes are left out
        // because handleImage already has a header.
        handleImage.U32(1 | UnitConvHandle::kNewConversionBit);
        handleImage.Raw(c.bytes.data() + 16, c.bytes.size() - 16);
        UnitConvHandle handle;
        EXPECT_EQ(handle.Read(&Read(handleImage.Bytes())), Kel::KEL_E_MAPSTREAMREAD);
    }
}

TEST_F(UnitConvertStoreTest, UserUnitMetInTwoFilesJoinsTheLibraryOnce)
{
    // Counts against the size before, since other tests may have added user units to the shared
    // list. The name is not used by another test here, so the first read really adds it.
    const size_t before = UserUnits().size();
    for (int file = 0; file < 2; ++file) {
        Kel::COMPtr<IUnitsConversion> read;
        ASSERT_EQ(ReadBack(Stored(14, 5, u"cmH2O-store"), read), S_OK);
    }
    EXPECT_EQ(UserUnits().size(), before + 1);
    // The stored unit flag of -1 arrives as flags 1, together with prefix index 9.
    EXPECT_TRUE(IsSameUnit(UserUnits().back(), UnitInfo{1, 9, Kel::String(u"cmH2O-store")}));

    Kel::COMPtr<IUnitLibrary> library = Adopt(CreateUnitLibrary());
    // A library created after the reads gets the unit from the shared list and must be able to
    // find it.
    AddUserUnitsToLibrary(library);
    LONG index = -1;
    EXPECT_EQ(library->Find(0, Adopt(UnitEntry::Create(UserUnits().back())), &index), S_OK);
}

} // namespace
} // namespace units_test
