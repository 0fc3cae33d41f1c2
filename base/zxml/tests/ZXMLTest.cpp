/*
 * Pins down the exact text the writer produces, what the reader makes of accepted and refused
 * input, the file handling and the hash values. Trees are compared through their written form, so
 * the copy and round-trip tests rest on the strings checked by the writer test. The sample tree is
 * built to survive a round trip in both line modes. Roots sit in unique_ptr because the parser
 * hands ownership to its caller.
 */
#include "base/zxml/ZXML.h"
#include "platform/com/CodePage.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace {

using Root = std::unique_ptr<ZXMLElement>;

// Opened in binary mode so that CR bytes stay visible to the line-end checks.
std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A tree with everything the writer handles: escapes in text and attributes,
// CDATA, empty elements and nesting.
Root SampleTree()
{
    auto root = std::make_unique<ZXMLElement>();
    root->SetName("settings");
    root->AddAttribute("type", "context");
    root->AddAttribute("b", "x<y & \"q\" 'a'");
    // The text stays empty because this element has children. With text, the break written before
    // the first child would be read back as part of it when lines are not joined, and the round
    // trip would not be exact.
    ZXMLElement* channel = root->AddChild("channel", "");
    channel->AddAttribute("index", "3");
    channel->AddChild("name", "Pressure > 5 & <rising>");
    channel->AddChild("empty", "");
    // AddChild stores ordinary text only, so the CDATA text is set on the returned child. Its raw
    // '<' and '&&' are characters that ordinary text would escape.
    channel->AddChild("script", "")->SetCDATA("if (a<b && c>d) x = '1';");
    root->AddChild("units", "mmHg");
    return root;
}

TEST(ZXMLWriter, WritesEscapedAttributesTextCDataAndChildren)
{
    ZXMLElement e;
    e.SetName("e");
    e.AddAttribute("a", "x<y");
    EXPECT_EQ(e.ToString(), "<e a=\"x&lt;y\"/>\n");

    ZXMLElement mixed;
    mixed.SetName("e");
    mixed.SetText("a&b");
    mixed.AddChild("c", "");
    EXPECT_EQ(mixed.ToString(), "<e>a&amp;b\n<c/>\n</e>\n");

    ZXMLElement cdata;
    cdata.SetName("e");
    cdata.SetCDATA("1<2");
    EXPECT_EQ(cdata.ToString(), "<e><![CDATA[1<2]]></e>\n");

    // Attributes in byte order of their names; all five escapes.
    ZXMLElement ordered;
    ordered.SetName("o");
    ordered.AddAttribute("b", "'\"");
    ordered.AddAttribute("B", "<&>");
    EXPECT_EQ(ordered.ToString(), "<o B=\"&lt;&amp;&gt;\" b=\"&apos;&quot;\"/>\n");
}

TEST(ZXMLParser, ReadsHeaderAttributesAndText)
{
    ZXMLParser parser;
    EXPECT_EQ(parser.GetHeader(), "<?xml version='1.0'?>");
    Root r(parser.ParseText("<?xml version='1.0' encoding='UTF-8'?>\n<r x='1' y=\"2\">t</r>\n", false));
    ASSERT_TRUE(r) << parser.GetErrorText();
    EXPECT_EQ(parser.GetErrorCode(), 0);
    EXPECT_EQ(r->GetName(), "r");
    EXPECT_EQ(r->GetText(), "t");
    std::string value;
    EXPECT_TRUE(r->GetAttribute("x", value));
    EXPECT_EQ(value, "1");
    EXPECT_TRUE(r->GetAttribute("y", value));
    EXPECT_EQ(value, "2");
    // value still holds "2" from the call before, so the empty string shows that a miss clears it.
    EXPECT_FALSE(r->GetAttribute("z", value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(parser.GetHeader(), "<?xml version='1.0' encoding='UTF-8'?>");

    // A document without a header clears the kept one.
    Root plain(parser.ParseText("<r/>", false));
    ASSERT_TRUE(plain);
    EXPECT_EQ(parser.GetHeader(), "<?xml version='1.0'?>");
}

TEST(ZXMLParser, ReadsEntitiesCDataAndSkipsConstructsBeforeTheRoot)
{
    ZXMLParser parser;
    // Both constructs before the root are skipped up to their '>'. The value may hold "]]>"
    // because that sequence is plain text inside quotes. The element's text joins 'x> from the
    // entities with 1<2 & taken raw from the section.
    Root r(parser.ParseText("<!-- note --><?pi data?>\n<r a=\"&lt;&amp;]]>&quot;\">&apos;x&gt;<![CDATA[1<2 &]]></r>", false));
    ASSERT_TRUE(r) << parser.GetErrorText();
    std::string value;
    ASSERT_TRUE(r->GetAttribute("a", value));
    EXPECT_EQ(value, "<&]]>\"");
    EXPECT_EQ(r->GetText(), "'x>1<2 &");
    EXPECT_TRUE(r->IsCDATA());

    Root cdata(parser.ParseText("<e><![CDATA[1<2]]></e>", false));
    ASSERT_TRUE(cdata);
    EXPECT_EQ(cdata->GetText(), "1<2");
    EXPECT_TRUE(cdata->IsCDATA());
}

TEST(ZXMLParser, JoinLinesTurnsLineBreaksIntoSpaces)
{
    const std::string text = "<r>\n  a\n  b</r>";
    ZXMLParser parser;
    Root joined(parser.ParseText(text, true));
    ASSERT_TRUE(joined);
    // The break after <r> becomes a pending space that 'a' makes real, and the second break with
    // its two blanks becomes one more.
    EXPECT_EQ(joined->GetText(), " a b");
    Root kept(parser.ParseText(text, false));
    ASSERT_TRUE(kept);
    // The break and blanks before 'a' are dropped, since no text has begun, while those between a
    // and b are kept.
    EXPECT_EQ(kept->GetText(), "a\n  b");
}

TEST(ZXMLParser, BuildsChildrenWithParents)
{
    ZXMLParser parser;
    Root r(parser.ParseText("<r>\n<a k='v'><b/></a>\n<c>t</c>\n</r>\n", false));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->GetChildren().size(), 2u);
    const ZXMLElement* a = r->GetChildren()[0];
    EXPECT_EQ(a->GetName(), "a");
    EXPECT_EQ(a->GetParent(), r.get());
    ASSERT_EQ(a->GetChildren().size(), 1u);
    EXPECT_EQ(a->GetChildren()[0]->GetName(), "b");
    EXPECT_EQ(a->GetChildren()[0]->GetParent(), a);
    EXPECT_EQ(r->GetChildren()[1]->GetText(), "t");
    // None of the breaks ends up as text: the one after <r> precedes any text, and those after
    // </a> and </c> are consumed when these elements close.
    EXPECT_EQ(r->GetText(), "");
    EXPECT_EQ(r->GetParent(), nullptr);
}

struct ErrorCase {
    const char* text;
    int32_t code;
    const char* message;
};

TEST(ZXMLParser, RefusesBadTextWithCodeAndMessage)
{
    const ErrorCase cases[] = {
        {"", -1, "File not found or empty"},
        {" <?xml version='1.0'?><r/>", -2, "Junk before the xml version header."},
        {"<?xml version='1.0'<r/>", -3, "Missing closing header bracket."},
        {"<r>", -4, "ZXML reports parse error."},
        {"<r><a></a>", -4, "ZXML reports parse error."},
        {"<r><!-- c --></r>", -4, "ZXML reports parse error."},
        {"<r><![CDATA[x</r>", -5, "Mismatched CDATA tag."},
        {"<r>&#65;</r>", -6, "Unrecognised entity or bogus &."},
        {"<r a='&x;'/>", -6, "Unrecognised entity or bogus &."},
        {"<r></s>", -7, "ZXML reports parsing error.  Unmatched tag: Expecting r but encountered s at line: 1"},
        {"<r>\n<a>\n</b></a></r>", -7,
         "ZXML reports parsing error.  Unmatched tag: Expecting a but encountered b at line: 3"},
        {"<r>a]]>b</r>", -8, "CDEnd character sequence (\"]]>\") outside CData section."},
        {"<1r/>", -9, "Bad name first character 1. Must be alphabetic or either '_' or ':'."},
        {"<r 2='x'/>", -9, "Bad name first character 2. Must be alphabetic or either '_' or ':'."},
        {"<r a$='1'/>", -4, "Bad name character $. Must be alphnumeric or one of '.-_:'"},
        {"<r$/>", -4, "Bad name character $. Must be alphnumeric or one of '.-_:'"},
    };
    // One parser serves all cases, so a code or message left over from one case would show up in
    // the next.
    ZXMLParser parser;
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        Root r(parser.ParseText(c.text, false));
        EXPECT_FALSE(r);
        EXPECT_EQ(parser.GetErrorCode(), c.code);
        EXPECT_EQ(parser.GetErrorText(), c.message);
    }
    // A later success clears the error.
    Root ok(parser.ParseText("<r/>", false));
    EXPECT_TRUE(ok);
    EXPECT_EQ(parser.GetErrorCode(), 0);
    EXPECT_EQ(parser.GetErrorText(), "");
}

TEST(ZXMLParser, RefusesNestingTooDeepInsteadOfExhaustingTheStack)
{
    std::string deep;
    // Unclosed elements would give -4 at any depth, so the code alone proves little; what counts
    // is that the call returns without recursing 100000 levels.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    ZXMLParser parser;
    Root r(parser.ParseText(deep, false));
    EXPECT_FALSE(r);
    EXPECT_EQ(parser.GetErrorCode(), -4);

    std::string allowed;
    // These 1000 elements use depths 0 to 999, all within the limit.
    for (int i = 0; i < ZXMLParser::kMaxNestingDepth; ++i)
        allowed += "<a>";
    for (int i = 0; i < ZXMLParser::kMaxNestingDepth; ++i)
        allowed += "</a>";
    Root ok(parser.ParseText(allowed, false));
    EXPECT_TRUE(ok) << parser.GetErrorText();
}

TEST(ZXMLElement, DuplicateAttributesKeepTheFirstValue)
{
    ZXMLElement e;
    EXPECT_TRUE(e.AddAttribute("a", "1"));
    EXPECT_FALSE(e.AddAttribute("a", "2"));
    std::string value;
    ASSERT_TRUE(e.GetAttribute("a", value));
    EXPECT_EQ(value, "1");

    ZXMLParser parser;
    Root r(parser.ParseText("<r a='1' a='2'/>", false));
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->GetAttribute("a", value));
    EXPECT_EQ(value, "1");
    EXPECT_EQ(r->GetAttributes().size(), 1u);
}

TEST(ZXMLElement, CopiesAreDeepAndReparented)
{
    Root tree = SampleTree();
    const std::string text = tree->ToString();

    Root clone(tree->Clone(nullptr));
    EXPECT_EQ(clone->ToString(), text);
    // Equal text could also come from shared children; different pointers rule that out.
    EXPECT_NE(clone->GetChildren()[0], tree->GetChildren()[0]);
    EXPECT_EQ(clone->GetChildren()[0]->GetParent(), clone.get());

    ZXMLElement holder;
    holder.SetName("holder");
    ZXMLElement* copy = holder.AddChildCopy(tree.get());
    EXPECT_EQ(copy->GetParent(), &holder);
    EXPECT_EQ(copy->ToString(), text);
    // Frees the original, so the next check fails if the copy borrowed anything from it.
    tree.reset();
    EXPECT_EQ(copy->ToString(), text);

    // Assigning from one's own descendant must not read freed children.
    ZXMLElement* channel = copy->GetChildren()[0];
    // Saved as a string because Assign deletes the old children of copy, and channel is one of
    // them. The pointer is dangling after that call.
    const std::string channelText = channel->ToString();
    copy->Assign(channel);
    EXPECT_EQ(copy->ToString(), channelText);
    // Assign replaces the contents but leaves the target's place in its own tree.
    EXPECT_EQ(copy->GetParent(), &holder);
    EXPECT_EQ(copy->GetChildren()[0]->GetParent(), copy);

    ZXMLElement assigned;
    assigned = *copy;
    EXPECT_EQ(assigned.ToString(), channelText);
    EXPECT_EQ(assigned.GetParent(), nullptr);
}

TEST(ZXMLRoundTrip, TextWrittenAndReadBackIsByteExact)
{
    Root tree = SampleTree();
    const std::string text = tree->ToString();
    ZXMLParser parser;
    // Both modes give the same bytes because no text in the sample contains a line break, and the
    // breaks between elements are dropped either way.
    for (bool joinLines : {false, true}) {
        Root back(parser.ParseText(text, joinLines));
        ASSERT_TRUE(back) << parser.GetErrorText();
        EXPECT_EQ(back->ToString(), text);
    }
}

TEST(ZXMLRoundTrip, FileKeepsHeaderAndWindowsLineEnds)
{
    TempFolder dir;
    const std::string first = (dir / "first.kelpset").string();
    const std::string second = (dir / "second.kelpset").string();
    Root tree = SampleTree();

    ZXMLParser writer;
    ASSERT_TRUE(writer.WriteFile(first.c_str(), tree.get()));
    const std::string bytes = ReadBytes(first);
    EXPECT_EQ(bytes.rfind("<?xml version='1.0'?>\r\n<settings ", 0), 0u) << bytes;
    EXPECT_EQ(bytes.find("\n\n"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 13), "</settings>\r\n");

    // The header ends in CR LF and the tree in plain LF, so both kinds of line end are read. The
    // temporary stream closes at the end of the statement, before the file is parsed.
    std::ofstream(second, std::ios::binary) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" << tree->ToString();
    ZXMLParser reader;
    Root back(reader.ParseFile(second.c_str(), false));
    ASSERT_TRUE(back) << reader.GetErrorText();
    EXPECT_EQ(back->ToString(), tree->ToString());
    EXPECT_EQ(reader.GetHeader(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

    Root fromFirst(reader.ParseFile(first.c_str(), false));
    ASSERT_TRUE(fromFirst);
    // Parsing the first file replaced the header kept in reader, so this write repeats that file's
    // header and not the one with the encoding.
    ASSERT_TRUE(reader.WriteFile(second.c_str(), fromFirst.get()));
    EXPECT_EQ(ReadBytes(second), bytes);
}

TEST(ZXMLFiles, MissingLongAndUntranslatablePaths)
{
    TempFolder dir;
    ZXMLParser parser;
    // Without a previous value, an output that was never touched would look like a cleared one.
    std::string text = "stale";
    EXPECT_EQ(parser.ReadFile((dir / "missing.xml").c_str(), text), 0);
    EXPECT_EQ(text, "");
    Root none(parser.ParseFile((dir / "missing.xml").c_str(), false));
    EXPECT_FALSE(none);
    EXPECT_EQ(parser.GetErrorCode(), -1);

    const std::string longPath(300, 'a');
    EXPECT_EQ(parser.ReadFile(longPath.c_str(), text), -1);
    EXPECT_FALSE(parser.WriteFile((dir / "no-such-folder" / "x.xml").c_str(), nullptr));

    // The high surrogate is followed by '.', which is no low surrogate, so the call throws before
    // it opens a file.
    const std::u16string loneSurrogate = u"/tmp/\xD800.xml";
    try {
        Root r(parser.ParseFileW(loneSurrogate.c_str(), false));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unicode character in filename can't be translated to Multi-byte character.");
    }

    const std::string path = (dir / "wide.xml").string();
    std::ofstream(path) << "<r>\xC3\xA9</r>\n";
    const std::u16string widePath = Utf8ToUtf16(path);
    Root r(parser.ParseFileW(widePath.c_str(), false));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetText(), "\xC3\xA9");
}

TEST(HashWideString, IsTheElfHashOverSixteenBitCharacters)
{
    struct Case {
        const char16_t* text;
        uint32_t seed;
        uint32_t hash;
    };
    // The empty text returns its seed. With seed 0x12345678 the 'h' gives 0x234567E8; the top
    // digit 2 is folded in as 0x20 and cleared, leaving 0x034567C8.
    const Case cases[] = {
        {u"", 7, 7},
        {u"A", 0, 0x41},
        {u"hello", 0, 0x6EC32F},
        {u"hello", 0x12345678, 0x7CE084F},
        {u"Kymar channel calculation", 0, 0xA41E6E},
        {u"\u4E2D\u6587\u00E9", 0, 0x548659},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HashWideString(c.text, c.seed), c.hash);
}

TEST(HashBytes, ContinuesTheSameHashOverSignedBytes)
{
    const unsigned char high[] = {0xFF};
    const unsigned char mixed[] = {0x80, 0x7F, 0x01};
    // A byte above 0x7F enters as a negative number.
    EXPECT_EQ(HashBytes(high, 1, 0), 0x0FFFFF0Fu);
    // 0x80 counts as -128: 0x12340 - 0x80 is 0x122C0, then 0x122C00 + 0x7F is 0x122C7F, and
    // 0x122C7F0 + 1 is the result.
    EXPECT_EQ(HashBytes(mixed, 3, 0x1234), 0x122C7F1u);
    EXPECT_EQ(HashBytes("hello", 5, 0), HashWideString(u"hello", 0));
    EXPECT_EQ(HashBytes(nullptr, 4, 9), 9u);
}

} // namespace
