// Value behaviour of Kel::String: sharing, copy on write, growth, searching and editing.
#include <gtest/gtest.h>

#include <string>

#include "base/string/KelString.h"

using Kel::String;

namespace {

// Checks the copy-on-write string by looking past its text at the rep behind it. RepOf steps back
// from a string's characters to their rep, so a test can compare identity, reference count and the
// two size fields, while U copies the text out for comparison. Both size fields count the
// terminator and Length and Capacity leave it out: "abc" has length field 4 but Length 3. Equal
// c_str() pointers mean that two strings share one rep. The tests build their own strings, yet the
// rep for empty text is common to the whole process.
const Kel::StringRep* RepOf(const String& s) { return Kel::StringRep::FromText(s.c_str()); }

std::u16string U(const String& s) { return s.ToU16String(); }

TEST(KelString, EmptyStringsShareTheOneEmptyRep)
{
    const Kel::StringRep* empty = Kel::StringRep::DefaultStringRep();
    String byDefault;
    // The casts pick between the wide, narrow and interface constructors, which a bare nullptr
    // would leave ambiguous.
    String fromNull(static_cast<const char16_t*>(nullptr));
    String fromEmptyText(u"");
    String fromNarrowNull(static_cast<const char*>(nullptr));
    String fromEmptyNarrow("");
    String fromZeroCount(u"abc", 0);
    for (const String* s : {&byDefault, &fromNull, &fromEmptyText, &fromNarrowNull, &fromEmptyNarrow, &fromZeroCount}) {
        EXPECT_EQ(RepOf(*s), empty);
        EXPECT_TRUE(s->IsEmpty());
        EXPECT_EQ(s->Length(), 0);
        EXPECT_EQ(s->c_str()[0], u'\0');
    }
    // Six strings are alive here, so 7 asks for at least one reference beyond theirs. It is a
    // lower bound because other empty strings in the process may hold the same rep.
    EXPECT_GE(empty->RefCount(), 7);

    String grown;
    // Writing must move the string off the shared empty rep, or this character would show up in
    // the other empty strings.
    grown += u'x';
    EXPECT_NE(RepOf(grown), empty);
    EXPECT_EQ(grown.Capacity(), 31);  // 32 with the terminator
    EXPECT_EQ(RepOf(grown)->RefCount(), 1);
}

TEST(KelString, ConstructorsSizeTheirRep)
{
    String shortText(u"abc");
    // Three characters and the terminator need 4 units, but a rep made from text gets at least 32.
    EXPECT_EQ(RepOf(shortText)->CapacityField(), 32u);
    EXPECT_EQ(RepOf(shortText)->LengthField(), 4u);

    std::u16string longText(40, u'a');
    String longString(longText.c_str());
    // Above the minimum the size is exact: 40 characters and the terminator make 41.
    EXPECT_EQ(RepOf(longString)->CapacityField(), 41u);

    String counted(u"abcdef", 3);
    EXPECT_EQ(U(counted), u"abc");
    // The count is an upper limit: 5 units are offered, but the zero at index 2 ends the text.
    String stopsAtNul(u"ab\0cd", 5);
    EXPECT_EQ(U(stopsAtNul), u"ab");

    String repeated(3u, u'z');
    EXPECT_EQ(U(repeated), u"zzz");
    // Filling with the zero character reserves room without making text: the length stays 0 and
    // the capacity field is 50 + 1.
    String reserved(50u, u'\0');
    EXPECT_TRUE(reserved.IsEmpty());
    EXPECT_EQ(RepOf(reserved)->CapacityField(), 51u);

    String narrow("gr\xC3\xBC\xC3\x9F");  // UTF-8 is the ANSI code page
    EXPECT_EQ(U(narrow), u"gr\u00FC\u00DF");
    EXPECT_STREQ(narrow.NarrowText(), "gr\xC3\xBC\xC3\x9F");
}

TEST(KelString, NegativeCountThrowsBadAlloc)
{
    // The exception is caught by hand because its message matters too, which a plain type check
    // would not cover.
    try {
        String s(u"abc", -1);
        FAIL() << "no exception";
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "Kel::String size too big");
    }
}

TEST(KelString, CopiesShareAndWritesUnshare)
{
    String a(u"shared text");
    String b = a;
    String c;
    c = b;
    EXPECT_EQ(a.c_str(), b.c_str());
    // One rep is held by a, b and c. The append below moves b to a rep of its own, so this count
    // falls to 2.
    EXPECT_EQ(RepOf(a)->RefCount(), 3);

    b += u" changed";
    EXPECT_EQ(U(a), u"shared text");
    EXPECT_EQ(U(c), u"shared text");
    EXPECT_EQ(U(b), u"shared text changed");
    EXPECT_EQ(RepOf(a)->RefCount(), 2);
    EXPECT_EQ(RepOf(b)->RefCount(), 1);

    // Each writing operation leaves the other holders alone.
    auto edits = {
        +[](String& s) { s.Replace(0, 1, String(u"X")); },
        +[](String& s) { s.Erase(0, 2); },
        +[](String& s) { s.RemoveRange(1, 3); },
        +[](String& s) { s.ReplaceChar(u't', u'T'); },
        +[](String& s) { s.Empty(); },
        +[](String& s) { s.Append(u"!!", 1); },
        +[](String& s) { s.AppendMid(String(u"xyz"), 1, 1); },
        +[](String& s) { s.SetCapacity(100); },
    };
    // A fresh holder is taken for each edit, so it starts out sharing with a. The differing
    // address shows that the edit got its own block, even where the text alone would not tell, as
    // with SetCapacity. The unary plus turns the lambdas into plain function pointers, which gives
    // the list a single element type.
    for (auto edit : edits) {
        String holder = a;
        edit(holder);
        EXPECT_EQ(U(a), u"shared text");
        EXPECT_NE(holder.c_str(), a.c_str());
    }
}

TEST(KelString, SelfAssignmentAndSelfAppendAreSafe)
{
    String s(u"abc");
    String& alias = s;
    s = alias;
    EXPECT_EQ(U(s), u"abc");
    EXPECT_EQ(RepOf(s)->RefCount(), 1);
    // Source and target are one object here, so the source text has to survive any move or
    // regrowth of the target.
    s += s;
    EXPECT_EQ(U(s), u"abcabc");
    // The b at index 1 of "abcabc" gives way to the whole old text: "a" + "abcabc" + "cabc".
    // Reading the source after the tail has moved would give something else.
    s.Replace(1, 1, s);
    EXPECT_EQ(U(s), u"aabcabccabc");
    String moved = std::move(s);
    EXPECT_EQ(U(moved), u"aabcabccabc");
    EXPECT_TRUE(s.IsEmpty());  // NOLINT: a moved-from string is empty
}

TEST(KelString, AppendGrowsByHalfOnceFull)
{
    String s;
    // With 31 characters L is 32 and the first block is just full. The 32nd makes L 33, so the rep
    // grows to trunc(1.5 x 33) = 49. Forty characters need only 41, so the loop sees one growth.
    for (int i = 1; i <= 40; ++i) {
        s += u'a';
        // L is the length with the terminator.
        uint32_t expected = i + 1 < 33 ? 32u : 49u;
        EXPECT_EQ(RepOf(s)->CapacityField(), expected) << "after " << i << " characters";
    }
    EXPECT_EQ(s.Length(), 40);

    String text(std::u16string(32, u'b').c_str());  // capacity 33, full
    text += u"cc";
    EXPECT_EQ(RepOf(text)->CapacityField(), 52u);  // trunc(1.5 x 35)

    String counted(std::u16string(32, u'b').c_str());
    // The counted append leaves the terminator out of its growth sum, so the same two added
    // characters give 51 here and 52 above. Only the first two of the four characters are taken.
    counted.Append(u"ccdd", 2);
    EXPECT_EQ(RepOf(counted)->CapacityField(), 51u);  // trunc(1.5 x (35 - 1))
    EXPECT_EQ(U(counted), std::u16string(32, u'b') + u"cc");
}

TEST(KelString, ReplaceGrowsToTheExactNeed)
{
    String s(std::u16string(31, u'a').c_str());  // capacity 32, full
    s.Replace(0, 1, String(u"xyz"));
    // Replace adds no spare room, unlike the appends: 31 - 1 + 3 characters and the terminator
    // make 34.
    EXPECT_EQ(RepOf(s)->CapacityField(), 34u);
    EXPECT_EQ(U(s), u"xyz" + std::u16string(30, u'a'));
}

TEST(KelString, ReplaceEraseAndRemoveRange)
{
    // The edit is a plain function pointer, so the lambdas in the table must not capture anything.
    struct Case {
        const char* what;
        void (*edit)(String&);
        std::u16string expected;
    };
    // Erase takes a start and a count, RemoveRange a start and an end that is not removed. So
    // Erase(1, 2) and RemoveRange(1, 3) both take "el" out of "hello" and leave "hlo".
    const Case cases[] = {
        {"replace at the end appends", [](String& s) { s.Replace(5, 3, String(u"XY")); }, u"helloXY"},
        {"replace clips the count", [](String& s) { s.Replace(3, 99, String(u"p!")); }, u"help!"},
        {"replace inserts with count 0", [](String& s) { s.Replace(0, 0, String(u">")); }, u">hello"},
        {"replace shrinks", [](String& s) { s.Replace(1, 3, String(u"")); }, u"ho"},
        {"replace past the end appends", [](String& s) { s.Replace(99, 1, String(u"!")); }, u"hello!"},
        {"erase at the end does nothing", [](String& s) { s.Erase(5, 2); }, u"hello"},
        {"erase in the middle", [](String& s) { s.Erase(1, 2); }, u"hlo"},
        {"remove range moves the tail", [](String& s) { s.RemoveRange(1, 3); }, u"hlo"},
        {"remove range to the end cuts", [](String& s) { s.RemoveRange(2, 5); }, u"he"},
        {"remove range past the end cuts", [](String& s) { s.RemoveRange(2, 50); }, u"he"},
        {"remove empty range", [](String& s) { s.RemoveRange(3, 3); }, u"hello"},
        {"remove range starting past the end", [](String& s) { s.RemoveRange(9, 12); }, u"hello"},
        {"append mid", [](String& s) { s.AppendMid(String(u"abcdef"), 2, 3); }, u"hellocde"},
        {"append mid clipped", [](String& s) { s.AppendMid(String(u"abcdef"), 4, 9); }, u"helloef"},
        {"append mid past the end", [](String& s) { s.AppendMid(String(u"abc"), 3, 1); }, u"hello"},
        {"replace char", [](String& s) { s.ReplaceChar(u'l', u'L'); }, u"heLLo"},
    };
    for (const Case& c : cases) {
        String s(u"hello");
        c.edit(s);
        EXPECT_EQ(U(s), c.expected) << c.what;
        // The length is checked apart from the text because the rep stores it in a field that an
        // edit must keep in step.
        EXPECT_EQ(s.Length(), static_cast<int>(c.expected.size())) << c.what;
    }
}

TEST(KelString, ReplaceCharWithEqualCharactersDoesNotUnshare)
{
    String a(u"text");
    String b = a;
    // Nothing would change, so the shared block must not be copied.
    b.ReplaceChar(u't', u't');
    EXPECT_EQ(a.c_str(), b.c_str());
}

TEST(KelString, FindFunctions)
{
    String s(u"a,b;c,d");  // length 7
    EXPECT_EQ(s.Find(u','), 1);
    EXPECT_EQ(s.Find(u',', 2), 5);
    EXPECT_EQ(s.Find(u'x'), -1);
    // A start equal to the length is accepted and finds nothing.
    EXPECT_EQ(s.Find(u'a', 7), -1);
    EXPECT_EQ(s.FindOneOf(u";,", 2), 3);
    EXPECT_EQ(s.FindOneOf(u";,", 7), -1);
    EXPECT_EQ(s.FindFirstNotOf(u"a,", 0), 2);
    EXPECT_EQ(String(u",,,").FindFirstNotOf(u",", 0), -1);

    // Both backward searches include the position itself. From 4, the c there answers
    // FindLastNotOf at once, while FindLastOf steps down to the semicolon at 3.
    struct Case {
        int position;
        int lastOf;
        int lastNotOf;
    };
    // FindLastOf(",;") / FindLastNotOf(",;")
    const Case cases[] = {
        {0, -1, -1},  // position 0 answers -1 at once
        {1, 1, 0},   {2, 1, 2}, {4, 3, 4}, {6, 5, 6},
        {100, 5, 6},  // beyond the end: starts at the last character
        {-3, -1, -1},
    };
    // Position 1 shows that the scan can reach index 0, where the letter a answers FindLastNotOf.
    // Position 0 gives -1 for the same letter, so a caller cannot use it to test the first
    // character.
    for (const Case& c : cases) {
        EXPECT_EQ(s.FindLastOf(u",;", c.position), c.lastOf) << c.position;
        EXPECT_EQ(s.FindLastNotOf(u",;", c.position), c.lastNotOf) << c.position;
    }
    EXPECT_EQ(String().FindLastNotOf(u",", 5), -1);
    EXPECT_EQ(String(u"abc").FindLastOf(u"xyz", 5), -1);
}

TEST(KelString, MidAndTrimmed)
{
    String s(u"abcdef");
    EXPECT_EQ(U(s.Mid(2, 3)), u"cde");
    EXPECT_EQ(U(s.Mid(4, 10)), u"ef");
    EXPECT_TRUE(s.Mid(6, 1).IsEmpty());
    EXPECT_TRUE(s.Mid(60, 1).IsEmpty());
    // An empty result must use the shared empty rep and not a block of its own.
    EXPECT_EQ(RepOf(s.Mid(6, 1)), Kel::StringRep::DefaultStringRep());

    EXPECT_EQ(U(String(u" \t ab c\r\n").Trimmed()), u"ab c");
    EXPECT_TRUE(String(u" \t\n ").Trimmed().IsEmpty());
    String plain(u"ab");
    // With nothing to trim, the result shares the source's block.
    EXPECT_EQ(plain.Trimmed().c_str(), plain.c_str());
}

TEST(KelString, ComparisonsAndCase)
{
    EXPECT_TRUE(String(u"abc") == String(u"abc"));
    EXPECT_FALSE(String(u"abc") == String(u"abd"));
    EXPECT_TRUE(String() == String(u""));
    EXPECT_TRUE(String(u"ab") < String(u"abc"));
    // Order goes by code unit, not by alphabet: B is 0x42 and a is 0x61.
    EXPECT_TRUE(String(u"B") < String(u"a"));
    EXPECT_TRUE(String(u"\u00C4bc").EqualsNoCase(String(u"\u00E4BC")));
    EXPECT_FALSE(String(u"abc").EqualsNoCase(String(u"abcd")));
}

TEST(KelString, EmptyKeepsTheCapacity)
{
    String s(std::u16string(60, u'a').c_str());
    const char16_t* block = s.c_str();
    // Asking for the narrow text first leaves a converted copy behind, which Empty has to drop for
    // the last check to see "".
    s.NarrowText();
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.c_str(), block);
    EXPECT_EQ(s.Capacity(), 60);
    EXPECT_STREQ(s.NarrowText(), "");

    String shared(std::u16string(60, u'a').c_str());
    String other = shared;
    // A shared rep cannot be emptied in place, so the string gets a new block, still with room for
    // 60 characters.
    other.Clear();
    EXPECT_NE(other.c_str(), shared.c_str());
    EXPECT_EQ(other.Capacity(), 60);
    EXPECT_EQ(shared.Length(), 60);
}

TEST(KelString, BuffersForDirectWrites)
{
    String s(u"old");
    // The size asked for leaves out the terminator: index 10 is the eleventh unit and already
    // holds a zero.
    char16_t* buffer = s.GetBuffer(10);
    EXPECT_EQ(buffer[10], u'\0');
    std::u16string text = u"written";
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    // Direct writes bypass the length field. FixLength must follow them to take the length from
    // the terminator written above.
    s.FixLength();
    EXPECT_EQ(U(s), u"written");

    // A shared string gets its own buffer.
    String a(u"keep");
    String b = a;
    // Asking for the buffer has to unshare first, since the caller may write through the pointer
    // at any time afterwards.
    char16_t* own = b.GetBuffer(40);
    EXPECT_NE(own, a.c_str());
    EXPECT_EQ(b.Capacity(), 40);
    EXPECT_EQ(U(a), u"keep");

    // A buffer written to its end without terminator is cut at its capacity.
    String full;
    // Here the 32 units include the terminator, so at most 31 characters can stay.
    char16_t* raw = full.NewBuffer(32);
    std::fill_n(raw, 32, u'q');
    full.FixLength();
    EXPECT_EQ(full.Length(), 31);

    {
        // No FixLength call follows these writes: the wrapper has to settle the length by the end
        // of this scope, before the text is read below.
        Kel::StringBufferArg arg(s, 5);
        char16_t* p = arg;
        p[0] = u'o';
        p[1] = u'k';
        p[2] = 0;
    }
    EXPECT_EQ(U(s), u"ok");
}

TEST(KelString, SetCapacityAndDetach)
{
    String s(u"abc");
    s.SetCapacity(100);
    // SetCapacity counts the terminator, unlike GetBuffer, whose 40 above meant 40 characters.
    EXPECT_EQ(RepOf(s)->CapacityField(), 100u);
    const char16_t* block = s.c_str();
    // Asking for the present size again must not reallocate, so the text pointer stays valid.
    s.SetCapacity(100);
    EXPECT_EQ(s.c_str(), block);
    s.SetCapacity(2);  // never below the text
    EXPECT_EQ(U(s), u"abc");
    EXPECT_EQ(RepOf(s)->CapacityField(), 32u);

    String t = s;
    // Detach gives a holder its own block without changing the text, ahead of any write.
    t.Detach();
    EXPECT_NE(t.c_str(), s.c_str());
    EXPECT_EQ(RepOf(t)->CapacityField(), 32u);
    EXPECT_EQ(U(t), u"abc");
}

TEST(KelString, NarrowCopyFollowsChanges)
{
    String s(u"ab");
    const char* first = s.NarrowText();
    EXPECT_STREQ(first, "ab");
    EXPECT_EQ(s.NarrowText(), first);  // served from the rep
    s += u"\u20AC";
    // The append must make the stored narrow copy invalid, or the old "ab" would be served. The
    // euro sign takes three bytes in UTF-8.
    EXPECT_STREQ(s.NarrowText(), "ab\xE2\x82\xAC");
}

} // namespace
