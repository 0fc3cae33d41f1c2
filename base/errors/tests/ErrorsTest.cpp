/*
 * Pins down how a result code becomes text, an exception, a message box or a return value. Text()
 * feeds the code-to-text checks. The message-box tests put a BoxRecorder in the application-wide
 * hook, so that boxes are recorded and answered with 7 rather than shown. That hook is shared
 * state, and the recorder's scope decides when the earlier one returns. The remaining tests cover
 * range checking, exceptions turned back into codes, and the exception that carries finished text.
 */
#include "base/errors/Errors.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/CodePage.h"

namespace {

// Copies the text into a string of its own, so that no view outlives the String it came from.
std::u16string Text(HRESULT code)
{
    return std::u16string(Kel::ErrorText(nullptr, code).View());
}

TEST(ErrorText, OwnCodesSilentCodesAndAliases)
{
    EXPECT_EQ(Text(ToHResult(0x80048210)), u"");
    // An empty text has several causes here: a code with no text of its own, a gap inside the
    // block, a resource without text, and a code past the last entry.
    EXPECT_EQ(Text(ToHResult(0x8004820F)), u"");
    EXPECT_EQ(Text(ToHResult(0x8004820B)), u"");
    EXPECT_EQ(Text(ToHResult(0x80048207)), u""); // resource without text
    EXPECT_EQ(Text(ToHResult(0x80048212)), u"The output stream is invalid.");
    EXPECT_EQ(Text(ToHResult(0x80048201)), u"An unsigned integer exceeded the allowed size.");
    EXPECT_EQ(Text(ToHResult(0x80048213)), u""); // beyond the table
    // Different codes may share one text: the storage's STG_E_OLDDLL and both "newer version"
    // codes give the same words.
    EXPECT_EQ(Text(STG_E_OLDDLL), Text(ToHResult(0x80048205)));
    EXPECT_EQ(Text(ToHResult(0x80048204)), Text(ToHResult(0x80048205)));
    EXPECT_NE(Text(ToHResult(0x80048204)).find(u"newer version of"), std::u16string::npos);
    // The expected sentence is 21 characters long, so this compares the start of the text and
    // leaves the rest open.
    EXPECT_EQ(Text(STG_E_DOCFILETOOLARGE).substr(0, 21), u"Document write error.");
}

TEST(ErrorText, SystemCodesEndWithOnePeriod)
{
    EXPECT_EQ(Text(E_FAIL), u"Unspecified error.");
    EXPECT_EQ(Text(E_INVALIDARG), u"The parameter is incorrect.");
    // 0x80070002 is Win32 error 2 wrapped as an HRESULT; the wrapped and the bare form must read
    // alike.
    EXPECT_EQ(Text(ToHResult(0x80070002)), Text(2));
    EXPECT_EQ(Text(2), u"The system cannot find the file specified.");
    EXPECT_EQ(Text(STG_E_FILENOTFOUND), u"%1 could not be found."); // inserts ignored
    // A code the system has no message for gives empty text, not an invented one.
    EXPECT_EQ(Text(ToHResult(0x8AB0CDEF)), u"");
}

TEST(XKel, MessageComposition)
{
    EXPECT_EQ(XKel(Kel::String(u"Loading"), 0).Message(), Kel::String(u"Loading"));
    // The code's text follows the caller's on a new line. Code 0 above and the silent code below
    // leave the caller's text alone, without a trailing line break.
    EXPECT_EQ(XKel(Kel::String(u"Loading"), E_FAIL).Message(), Kel::String(u"Loading\nUnspecified error."));
    EXPECT_EQ(XKel(Kel::String(u"Loading"), Kel::KEL_E_SILENT2).Message(), Kel::String(u"Loading"));
    const BadArithmetic bad;
    EXPECT_STREQ(bad.what(), "Bad arithmetic result");
    EXPECT_EQ(bad.Code(), ToHResult(0x80048210));
    const XKel copy = bad;
    // Comparing the c_str() pointers compares addresses, so equal text in two buffers would fail.
    EXPECT_EQ(copy.Message().c_str(), bad.Message().c_str()); // shared, not copied
}

TEST(CheckRange, ReturnsOrThrowsOutOfRange)
{
    // The limit itself is allowed: 5 against 5 comes back as 5, while 6 against 5 throws.
    EXPECT_EQ(Kel::CheckRange(5, 5), 5u);
    try {
        Kel::CheckRange(6, 5);
        FAIL() << "no exception";
    } catch (const XOutOfRange& error) {
        EXPECT_EQ(error.Code(), ToHResult(0x80048201));
        EXPECT_STREQ(error.what(), "An unsigned integer exceeded the allowed size.");
    }
    // Read as signed, 0xFFFFFFFF would be -1 and pass below 0x7FFFFFFF.
    EXPECT_THROW(Kel::CheckRange(0xFFFFFFFFu, 0x7FFFFFFF), XOutOfRange); // unsigned comparison
}

TEST(ShouldReportError, FalseOnlyForTheSilentCodes)
{
    for (HRESULT code : {E_ABORT, ToHResult(0x8004820F), ToHResult(0x80048211)})
        EXPECT_FALSE(Kel::ShouldReportError(code));
    // Having no text does not make a code silent: 0x80048210 adds nothing to a message but is
    // still reported.
    for (HRESULT code : {E_FAIL, ToHResult(0x80048210), S_OK, ToHResult(0x80048212)})
        EXPECT_TRUE(Kel::ShouldReportError(code));
}

// Takes over the message-box hook for its own lifetime. The hook captures this, so a recorder must
// stay where it was built; nested recorders must end in reverse order for the right hook to come
// back.
struct BoxRecorder {
    BoxRecorder()
    {
        previous = Kel::SetAppMessageBox([this](const Kel::MessageBoxCall& call) {
            calls.push_back(call);
            return 7;
        });
    }
    // Runs before the members are destroyed, so the hook is gone by the time calls is.
    ~BoxRecorder() { Kel::SetAppMessageBox(previous); }
    std::vector<Kel::MessageBoxCall> calls;
    Kel::AppMessageBoxFunction previous;
};

TEST(AppMessageBox, TheInstalledHookAnswersBeforeAnyFallback)
{
    Kel::MessageBoxCall call;
    call.text = Kel::String(u"Stop?");
    call.defaultAnswer = 2;
    int fallbackCalls = 0;
    // Counts the call, then answers 9. The three possible answers differ (2 default, 9 fallback, 7
    // hook), so the result shows who replied.
    const Kel::AppMessageBoxFunction fallback = [&](const Kel::MessageBoxCall&) { return ++fallbackCalls, 9; };
    EXPECT_EQ(Kel::AppMessageBox(call), 2);
    EXPECT_EQ(Kel::AppMessageBox(call, fallback), 9);
    {
        BoxRecorder boxes;
        EXPECT_EQ(Kel::AppMessageBox(call, fallback), 7);
        ASSERT_EQ(boxes.calls.size(), 1u);
        EXPECT_EQ(boxes.calls[0].text, Kel::String(u"Stop?"));
    }
    // Still 1 from the call before the recorder existed: with a hook installed the fallback is not
    // consulted.
    EXPECT_EQ(fallbackCalls, 1);
    EXPECT_EQ(Kel::AppMessageBox(call), 2);
}

TEST(ErrorDescription, ComposesAndReportsThroughTheHook)
{
    BoxRecorder boxes;
    Kel::ErrorDescription d(nullptr, Kel::String(u"/data/rec.kelkym"), STG_E_FILENOTFOUND);
    // The system text "%1 could not be found." gets the file name, and its final period moves
    // outside the quotation marks.
    EXPECT_EQ(d.Detail(), Kel::String(u"\"/data/rec.kelkym could not be found\"."));
    // Report hands back the box's answer, here the recorder's 7.
    EXPECT_EQ(d.Report(), 7);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].caption, Kel::String(u"/data/rec.kelkym"));
    EXPECT_EQ(boxes.calls[0].style, 0x2010u);
    EXPECT_EQ(boxes.calls[0].boxId, 0x800B0006u);
    EXPECT_EQ(boxes.calls[0].text,
              Kel::String(u"The file \"/data/rec.kelkym\" cannot be read.\n\n\"/data/rec.kelkym could not be found\"."));

    Kel::ErrorDescription old(nullptr, Kel::String(u"f"), STG_E_OLDFORMAT);
    // An old storage format is described with the program's own text for 0x80048206, not with the
    // storage's words.
    EXPECT_EQ(old.Detail(), Kel::ErrorText(nullptr, ToHResult(0x80048206)));
}

TEST(ErrorDescription, TheFileFillsEveryPlaceholderOfItsText)
{
    BoxRecorder boxes;
    // The storage's own words name the file "%1" too.
    Kel::ErrorDescription d(nullptr, Kel::String(u"/data/empty.kelkym"), S_OK);
    // Replaces the S_OK the description was built with; left at success, Report would show no box.
    d.SetFromXKel(XKel(STG_E_OLDFORMAT));
    d.Report();
    ASSERT_EQ(boxes.calls.size(), 1u);
    const std::u16string_view text = boxes.calls[0].text.View();
    EXPECT_EQ(text.find(u"%1"), std::u16string_view::npos) << Utf16ToUtf8(text);
    EXPECT_NE(text.find(u"The file \"/data/empty.kelkym\" cannot be read."), std::u16string_view::npos);
    EXPECT_NE(text.find(u"The compound file /data/empty.kelkym"), std::u16string_view::npos) << Utf16ToUtf8(text);
}

TEST(ErrorDescription, SuccessAndSilentCodesShowNothing)
{
    BoxRecorder boxes;
    Kel::ErrorDescription ok(nullptr, Kel::String(u"f"), S_OK);
    EXPECT_TRUE(ok.FullText().IsEmpty());
    // 0 means that no box was shown, which the empty call list at the end confirms.
    EXPECT_EQ(ok.Report(), 0);
    Kel::ErrorDescription aborted(nullptr, Kel::String(u"f"), E_ABORT);
    EXPECT_EQ(aborted.Report(), 0);
    Kel::ErrorDescription unknown(nullptr, Kel::String(u"f"), ToHResult(0x8AB0CDEF));
    EXPECT_EQ(unknown.Detail(), Kel::String(u"\"\".")); // still quoted
    unknown.SetDetail(Kel::String());
    // With the detail cleared, the sentence for an unknown reason is used. FullText still holds
    // the raw "%1"; the file name is filled in for the box.
    EXPECT_EQ(unknown.FullText(), Kel::String(u"The file \"%1\" cannot be read for an unknown reason."));
    EXPECT_TRUE(boxes.calls.empty());
}

TEST(GuardedCall, NoExceptionLeavesAFace)
{
    // Exceptions that carry a code return that code, bad_alloc becomes E_OUTOFMEMORY and a thrown
    // int falls to E_FAIL. A success code such as S_FALSE passes through unchanged.
    EXPECT_EQ(Kel::GuardedCall([]() -> HRESULT { throw XOutOfRange(); }), ToHResult(0x80048201));
    EXPECT_EQ(Kel::GuardedCall([]() -> HRESULT { throw XHResult{CO_E_DLLNOTFOUND}; }), CO_E_DLLNOTFOUND);
    EXPECT_EQ(Kel::GuardedCall([]() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
    EXPECT_EQ(Kel::GuardedCall([]() -> HRESULT { throw 3; }), E_FAIL);
    EXPECT_EQ(Kel::GuardedCall([] { return S_FALSE; }), S_FALSE);
}

} // namespace

namespace {

TEST(CompleteExceptionDescription, KeepsTextAsItStandsAndCatchesAsXKel)
{
    const Kel::String text(u"There is no data to write.");
    try {
        throw Kel::XCompleteExceptionDescription(ToHResult(0x80030070), text);
    } catch (const XKel& error) {
        EXPECT_EQ(error.Code(), ToHResult(0x80030070));
        EXPECT_EQ(std::u16string(error.Message().View()), u"There is no data to write.");
        EXPECT_STREQ(error.what(), "There is no data to write.");
        // Shows that the handler sees the derived object itself; catching by value would slice it
        // to an XKel.
        EXPECT_NE(dynamic_cast<const Kel::XCompleteExceptionDescription*>(&error), nullptr);
    }
    // The ordinary form adds the code's text; this one never does.
    EXPECT_NE(XKel(text, ToHResult(0x80030070)).Message().Length(), text.Length());
}

} // namespace
