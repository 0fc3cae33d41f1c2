/*
 * Checks the texts shown for unit errors, the fields of TorvelError and the presence of the link
 * texts in the program's resources. TextOf records an error and has ErrorText format it; the
 * expected side is mostly put together from the same resources with Wrapped and Joined. The tests
 * therefore pin down which texts are chosen, their order and their wrapping, not the wording of
 * the resources.
 */
#include "hardware/driver/protocol/DeviceErrorText.h"

#include <gtest/gtest.h>

#include "base/string/StringArray.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/resources/DriverTexts.h"
#include "hardware/unit/SError.h"
#include "platform/kernel/FileSystem.h"
#include "platform/resource/Module.h"

namespace {

Kel::String Wrapped(UINT id)
{
    Kel::String text = DriverText(id);
    text.WrapLines(70, Kel::String(u"\n"), Kel::String(u" \t,.\\;:?]})!/|"));
    return text;
}

Kel::String Joined(std::initializer_list<Kel::String> parts)
{
    Kel::String text;
    for (const Kel::String& part : parts)
        text += part;
    return text;
}

// The TransferTooSlow test passes its own inputs and connection; the others use these defaults.
Kel::String TextOf(const SError& error, int inputsOn = 1, const Kel::String& connection = Kel::String(u"SCSI"))
{
    SErrorRecord record;
    record.RecordError(error);
    return ErrorText(record, inputsOn, connection);
}

} // namespace

TEST(DeviceErrorText, BodiesAndTheirSuffixes)
{
    // The two suffixes are expected independently of each other: most bodies here carry both,
    // CommsError only the second, and errors such as NoActiveChannels neither.
    const Kel::String report = Wrapped(19891);
    const Kel::String recover = Wrapped(19892);
    EXPECT_EQ(TextOf(SError(SError::UnhandledSError, -2100)),
              Joined({Kel::String(u"Unhandled/s error: -2100."), report, recover}));
    // A value with a text of its own shows that text in place of the number, as -2007 does here.
    // For -2017 the text replaces the "Unhandled/s error: " lead as well.
    EXPECT_EQ(TextOf(SError(SError::UnhandledSError, -2007)),
              Joined({Kel::String(u"Unhandled/s error: "), DriverText(19854), report, recover}));
    EXPECT_EQ(TextOf(SError(SError::UnhandledSError, -2017)), Joined({DriverText(19877), report, recover}));
    EXPECT_EQ(TextOf(SError(SError::CommsError, 0)), Joined({DriverText(19847), recover}));
    EXPECT_EQ(TextOf(SError(SError::SQuantaSetup, 0)), Joined({Kel::String(u"SQuantaSetup error."), report, recover}));
    EXPECT_EQ(TextOf(SError(SError::BadSetTargets, 0)), Joined({Kel::String(u"BadSetTargets"), report, recover}));
    EXPECT_EQ(TextOf(SError(SError::StimSetupError, 0)),
              Joined({Kel::String(u"Unhandled error code: 27"), report, recover}));
    EXPECT_EQ(TextOf(SError(SError::NoActiveChannels, 0)), DriverText(19839));
    EXPECT_EQ(TextOf(SError(SError::SamplingTooFastMains, 0)), DriverText(19838));
    EXPECT_EQ(TextOf(SError(SError::InsufficentMemory, 0)), DriverText(19843));
    EXPECT_EQ(TextOf(SError(SError::USBDeviceGone, 0)), Joined({DriverText(19848), Kel::String(u"\n")}));

    // The error's value is the channel number here; the space after the 3 keeps a longer number
    // from matching.
    const Kel::String smoothing = TextOf(SError(SError::BadRMSSmoothWindow, 3));
    EXPECT_NE(smoothing.View().find(u"channel 3 "), std::u16string_view::npos);
}

TEST(DeviceErrorText, RefusedRequestNamesSelectorAndDeviceError)
{
    // 2400 is the selector and -2011 the unit's error; both have to appear by name.
    const Kel::String text = TextOf(SError(uint16_t(2400), int16_t(-2011)));
    EXPECT_NE(text.View().find(u"sSetGain"), std::u16string_view::npos);
    EXPECT_NE(text.View().find(u"eInvalidGain"), std::u16string_view::npos) << text.NarrowText();
    EXPECT_EQ(text.View().find(DriverText(19891).View().substr(2, 20)), std::u16string_view::npos); // no suffix
    // Walks the text line by line. The last line may lack a newline, so its end is the end of the
    // text, which also ends the loop.
    for (size_t start = 0, end; start < text.View().size(); start = end + 1) {
        end = text.View().find(u'\n', start);
        if (end == std::u16string_view::npos)
            end = text.View().size();
        EXPECT_LE(end - start, 70u);
    }
}

TEST(DeviceErrorText, TransferTooSlowByInputsAndLink)
{
    struct Case {
        int inputsOn;
        const char16_t* connection;
        UINT text;
    };
    // SCSI changes from 19849 at one input to 19850 at two; USB gives 19851 at none and 19852 at
    // three. The link has to be recognised inside a longer connection text.
    const Case cases[] = {
        {3, u"Dravex USB (Serial No: 1)", 19852},
        {1, u"SCSI ID 3 on host adapter 1", 19849},
        {0, u"USB", 19851},
        {2, u"SCSI", 19850},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextOf(SError(SError::TransferTooSlow, 0), c.inputsOn, Kel::String(c.connection)), DriverText(c.text))
            << c.inputsOn << " " << c.text;
}

TEST(TorvelError, CarriesTextValueAndTheLastSystemError)
{
    // Set just before the construction, because the constructor reads the thread's last error. The
    // kinds below test both ends of the range, -1 and 3, and the first one past it.
    SetLastError(5);
    const TorvelError error(Kel::String(u"No instance"), 1);
    EXPECT_EQ(error.Code(), ToHResult(0x80070005));
    EXPECT_EQ(error.Value(), 1);
    EXPECT_EQ(error.Kind(), -1);
    EXPECT_EQ(error.Message(), Kel::String(u"No instance"));
    EXPECT_EQ(error.KindText(-1), Kel::String(u"No instance"));
    EXPECT_EQ(error.KindText(3), Kel::String(u"No instance"));
    EXPECT_EQ(error.KindText(4), DriverText(19837));
    EXPECT_FALSE(DriverText(19837).IsEmpty());

    SetLastError(0);
    EXPECT_EQ(TorvelError(Kel::String(u"x"), 0).Code(), 0);
}

TEST(DriverTexts, TheLinkErrorRunsAreComplete)
{
    struct Run {
        UINT first;
        int count;
    };
    for (const Run run : {Run{19799, 9}, Run{19810, 4}, Run{19818, 15}}) {
        const Kel::StringArray texts(resource::ProgramModule(), run.first, run.count);
        // The count must hold before the loop indexes the texts. The runs cover 19799 to 19807,
        // 19810 to 19813 and 19818 to 19832.
        ASSERT_EQ(texts.Count(), run.count);
        for (int i = 0; i < run.count; ++i)
            EXPECT_FALSE(texts[i].IsEmpty()) << run.first + i;
    }
}
