/*
 * Turns XML text into a tree of elements, turns a tree back into text, and hashes characters or
 * bytes. A parse splits off the version header, then a reader descends recursively through the
 * rest: the position is shared by all levels, while each level has its own state and token buffer.
 * Parents own their children through raw pointers, so an element under construction sits in a
 * unique_ptr until a parent lists it. The parser object keeps the header between calls, so a file
 * that is read and then written keeps its header.
 */
#include "base/zxml/ZXML.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "platform/com/CodePage.h"

namespace {

constexpr std::string_view kHeaderStart = "<?xml version=";
constexpr std::string_view kHeaderEnd = "?>";
constexpr std::string_view kDefaultHeader = "<?xml version='1.0'?>";
constexpr std::string_view kCDataStart = "<![CDATA[";
constexpr std::string_view kCDataEnd = "]]>";

constexpr std::string_view kNameStartChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_:";
constexpr std::string_view kNameChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:.";

constexpr const char* kTextFileNotFound = "File not found or empty";
constexpr const char* kTextJunkBeforeHeader = "Junk before the xml version header.";
constexpr const char* kTextMissingHeaderEnd = "Missing closing header bracket.";
constexpr const char* kTextParseError = "ZXML reports parse error.";
constexpr const char* kTextMismatchedCData = "Mismatched CDATA tag.";
constexpr const char* kTextBadEntity = "Unrecognised entity or bogus &.";
constexpr const char* kTextCDataEndOutside = "CDEnd character sequence (\"]]>\") outside CData section.";
constexpr const char* kTextTooDeep = "ZXML reports parse error. Elements nested too deeply.";
constexpr const char* kTextUntranslatablePath =
    "Unicode character in filename can't be translated to Multi-byte character.";

struct Entity {
    std::string_view text;
    char character;
};
// AppendEscaped writes the same five pairs in the other direction. Each text includes its
// semicolon and none is a prefix of another, so the search order does not matter.
constexpr Entity kEntities[] = {
    {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'},
};

bool IsNameStart(char c) { return kNameStartChars.find(c) != std::string_view::npos; }
bool IsNameChar(char c) { return kNameChars.find(c) != std::string_view::npos; }
bool IsWhitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

void AppendEscaped(std::string& out, const std::string& text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
}

// A wide path names a file only when every surrogate is paired.
bool HasNarrowForm(const WCHAR* path)
{
    for (const WCHAR* p = path; *p; ++p) {
        if (*p >= 0xD800 && *p <= 0xDBFF) {
            // At the end of the path p[1] is the terminating zero. It lies below 0xDC00, so a high
            // surrogate in last place counts as unpaired.
            if (p[1] < 0xDC00 || p[1] > 0xDFFF)
                return false;
            ++p;
        } else if (*p >= 0xDC00 && *p <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

} // namespace

// ---- ZXMLElement ----

ZXMLElement::ZXMLElement(const ZXMLElement& other) { Assign(&other); }

ZXMLElement& ZXMLElement::operator=(const ZXMLElement& other)
{
    Assign(&other);
    return *this;
}

ZXMLElement::~ZXMLElement() { DeleteChildren(); }

void ZXMLElement::DeleteChildren()
{
    for (ZXMLElement* child : m_children)
        delete child;
    m_children.clear();
}

void ZXMLElement::SetText(const std::string& text)
{
    m_text = text;
    m_cdata = false;
}

void ZXMLElement::SetCDATA(const std::string& text)
{
    m_text = text;
    m_cdata = true;
}

bool ZXMLElement::GetAttribute(const std::string& name, std::string& value) const
{
    auto it = m_attributes.find(name);
    if (it == m_attributes.end()) {
        value.clear();
        return false;
    }
    value = it->second;
    return true;
}

bool ZXMLElement::AddAttribute(const std::string& name, const std::string& value)
{
    return m_attributes.emplace(name, value).second;
}

// Sets both directions of the link: a listed child points back to the element that deletes it. The
// child must not be listed elsewhere, or it would be deleted twice.
void ZXMLElement::AdoptChild(ZXMLElement* child)
{
    child->m_parent = this;
    m_children.push_back(child);
}

ZXMLElement* ZXMLElement::AddChild(const std::string& name, const std::string& text)
{
    auto child = std::make_unique<ZXMLElement>();
    child->m_name = name;
    child->m_text = text;
    m_children.reserve(m_children.size() + 1);
    AdoptChild(child.get());
    return child.release();
}

ZXMLElement* ZXMLElement::AddChildCopy(const ZXMLElement* element)
{
    if (!element)
        return nullptr;
    // The copy is complete before this element's list changes, so passing this element itself adds
    // a snapshot of it and does not recurse without end.
    std::unique_ptr<ZXMLElement> copy(element->Clone(this));
    m_children.reserve(m_children.size() + 1);
    AdoptChild(copy.get());
    return copy.release();
}

ZXMLElement* ZXMLElement::Clone(ZXMLElement* parent) const
{
    auto copy = std::make_unique<ZXMLElement>();
    copy->m_name = m_name;
    copy->m_text = m_text;
    copy->m_cdata = m_cdata;
    copy->m_attributes = m_attributes;
    // Reserved up front because the loop holds each new clone as a bare pointer, which a throwing
    // push_back would leak. If a deeper clone throws, the unique_ptr frees the part built so far.
    copy->m_children.reserve(m_children.size());
    for (const ZXMLElement* child : m_children)
        copy->m_children.push_back(child->Clone(copy.get()));
    copy->m_parent = parent;
    return copy.release();
}

void ZXMLElement::Assign(const ZXMLElement* other)
{
    if (!other || other == this)
        return;
    // Copy first: the other element may lie inside this one's subtree.
    std::unique_ptr<ZXMLElement> copy(other->Clone(nullptr));
    DeleteChildren();
    m_name = std::move(copy->m_name);
    m_text = std::move(copy->m_text);
    m_cdata = copy->m_cdata;
    m_attributes = std::move(copy->m_attributes);
    m_children = std::move(copy->m_children);
    // The children now belong to this element. The copy's list has to be empty when its destructor
    // runs, or they would be deleted.
    copy->m_children.clear();
    // The clones still point to the temporary copy. The parent of this element stays as it was, so
    // an element can be reassigned in place within its tree.
    for (ZXMLElement* child : m_children)
        child->m_parent = this;
}

std::string ZXMLElement::ToString() const
{
    std::string out;
    AppendXml(out);
    return out;
}

// Writes the attributes in the map's byte order of names, then the text, then the children. Text
// that stood after a child in a parsed document therefore moves in front of it.
void ZXMLElement::AppendXml(std::string& out) const
{
    out += '<';
    out += m_name;
    for (const auto& [name, value] : m_attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        AppendEscaped(out, value);
        out += '"';
    }
    if (m_text.empty() && m_children.empty()) {
        out += "/>\n";
        return;
    }
    out += '>';
    if (m_cdata) {
        out += kCDataStart;
        out += m_text;
        out += kCDataEnd;
    } else {
        AppendEscaped(out, m_text);
    }
    if (!m_children.empty()) {
        out += '\n';
        for (const ZXMLElement* child : m_children)
            child->AppendXml(out);
    }
    out += "</";
    out += m_name;
    out += ">\n";
}

// ---- the element reader ----

// Reads one element with its subtree as a character state machine. The position is
// shared with the caller, which continues after the element's last character.
class ZXMLElementReader {
public:
    ZXMLElementReader(std::string_view text, bool joinLines, int32_t& errorCode, std::string& errorText)
        : m_text(text), m_joinLines(joinLines), m_errorCode(errorCode), m_errorText(errorText)
    {
    }

    std::unique_ptr<ZXMLElement> ReadElement(int depth);

private:
    // kAfterOpen follows the '<' and waits for a name or for '!' or '?', kInTag lies between
    // attributes, and kAfterEquals waits for the opening quote. kClosing covers both '</name>' and
    // the '/>' of a short tag. kSkipped discards characters up to the next '>'.
    enum State {
        kBefore = 0,
        kAfterOpen = 1,
        kContent = 2,
        kClosing = 3,
        kTagName = 4,
        kInTag = 5,
        kAttributeName = 6,
        kAttributeValue = 7,
        kAfterEquals = 8,
        kSkipped = 10,
    };

    // One per open element. The buffer serves whichever token is being read, be it a name, a value
    // or the text, so a change of token has to move it out or clear it. While a child is read, the
    // parent's text waits in its own frame and continues afterwards: a<b/>c gives "ac".
    struct Frame {
        State state = kBefore;
        State savedState = kBefore;
        std::string buffer;
        std::string attributeName;
        char quote = 0;
        bool skipWhitespace = false;
        bool pendingSpace = false;
        bool cdata = false;
        std::unique_ptr<ZXMLElement> element;
    };

    bool Fail(int32_t code, std::string text)
    {
        m_errorCode = code;
        m_errorText = std::move(text);
        return false;
    }
    bool At(std::string_view what) const { return m_text.substr(m_pos).starts_with(what); }

    void Whitespace(Frame& f, char c);
    bool Ordinary(Frame& f, char c);
    // Each returns false when the parse fails; `done` is set when the element is complete.
    bool OpenBracket(Frame& f, int depth);
    bool CloseBracket(Frame& f, bool& done);

    std::string_view m_text;
    // Index of the character being handled. The helpers leave it on the last character they
    // consume, and the loop in ReadElement steps past that.
    size_t m_pos = 0;
    int32_t m_line = 1;
    bool m_joinLines;
    int32_t& m_errorCode;
    std::string& m_errorText;
};

void ZXMLElementReader::Whitespace(Frame& f, char c)
{
    if (f.skipWhitespace)
        return;
    switch (f.state) {
    case kContent:
        // In joined mode a line break and the whitespace after it shrink to one pending space,
        // written only if an ordinary character follows. "a\n  b" becomes "a b", and a break just
        // before a tag leaves nothing.
        if (m_joinLines && (c == '\n' || c == '\r')) {
            f.pendingSpace = true;
            f.skipWhitespace = true;
            return;
        }
        // Whitespace ahead of the first text character is dropped, which keeps the breaks between
        // child elements out of an otherwise empty text. Once text has begun, whitespace that gets
        // here is kept, even before a closing tag.
        if (!f.buffer.empty())
            f.buffer += c;
        break;
    case kAttributeValue:
        f.buffer += c;
        break;
    case kTagName:
        f.element->m_name = std::move(f.buffer);
        f.buffer.clear();
        f.state = kInTag;
        break;
    default:
        break;
    }
    if (c == '\n')
        ++m_line;
}

bool ZXMLElementReader::Ordinary(Frame& f, char c)
{
    if (f.pendingSpace)
        f.buffer += ' ';
    f.pendingSpace = false;
    f.skipWhitespace = false;
    switch (f.state) {
    case kAfterOpen:
        if (c != '/' && !IsNameStart(c))
            return Fail(ZXMLParser::kBadNameStart, std::string("Bad name first character ") + c +
                                                       ". Must be alphabetic or either '_' or ':'.");
        f.state = kTagName;
        break;
    case kInTag:
        if (!IsNameStart(c))
            return Fail(ZXMLParser::kBadNameStart, std::string("Bad name first character ") + c +
                                                       ". Must be alphabetic or either '_' or ':'.");
        f.state = kAttributeName;
        break;
    case kTagName:
    case kAttributeName:
        if (!IsNameChar(c)) {
            // Only the text: the caller turns the missing code into kParseError.
            m_errorText = std::string("Bad name character ") + c + ". Must be alphnumeric or one of '.-_:'";
            return false;
        }
        break;
    case kSkipped:
        return true;
    default:
        break;
    }
    f.buffer += c;
    return true;
}

bool ZXMLElementReader::OpenBracket(Frame& f, int depth)
{
    f.pendingSpace = false;
    f.skipWhitespace = false;
    if (f.state == kBefore) {
        // Created at the '<', before the name is known. If a comment follows, the same element
        // serves for the next '<', which finds kAfterOpen and changes nothing.
        f.element = std::make_unique<ZXMLElement>();
        f.state = kAfterOpen;
        return true;
    }
    if (f.state != kContent)
        return true;
    // The section is copied raw, without entities or line joining, and may stand beside ordinary
    // text. The flag then covers the whole text: x<![CDATA[y]]> becomes the CDATA text "xy".
    if (At(kCDataStart)) {
        size_t start = m_pos + kCDataStart.size();
        size_t end = m_text.find(kCDataEnd, start);
        if (end == std::string_view::npos)
            return Fail(ZXMLParser::kMismatchedCData, kTextMismatchedCData);
        f.buffer.append(m_text.substr(start, end - start));
        f.cdata = true;
        m_pos = end + kCDataEnd.size() - 1;
        return true;
    }
    // The end tag is the point where the collected text is stored. The emptied buffer then
    // receives the closing name.
    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '/') {
        if (f.cdata)
            f.element->SetCDATA(f.buffer);
        else
            f.element->SetText(f.buffer);
        f.buffer.clear();
        f.state = kClosing;
        return true;
    }
    // The position is still on the '<', so the nested call sees its own opening bracket first. It
    // returns on the child's last character, and this level continues after it.
    std::unique_ptr<ZXMLElement> child = ReadElement(depth + 1);
    if (!child)
        return false;
    // The reserve comes first because release gives up ownership before push_back runs, and a
    // throw there would leak the child.
    f.element->m_children.reserve(f.element->m_children.size() + 1);
    f.element->AdoptChild(child.release());
    f.state = kContent;
    return true;
}

bool ZXMLElementReader::CloseBracket(Frame& f, bool& done)
{
    switch (f.state) {
    case kClosing:
        // For '</r>' the buffer holds the closing name. For '<r/>' it still holds the opening
        // name, which equals m_name, and after an attribute, as in <r a='1'/>, it is empty, which
        // is accepted.
        if (!f.buffer.empty() && f.buffer != f.element->m_name)
            return Fail(ZXMLParser::kUnmatchedTag, "ZXML reports parsing error.  Unmatched tag: Expecting " +
                                                       f.element->m_name + " but encountered " + f.buffer +
                                                       " at line: " + std::to_string(m_line));
        f.buffer.clear();
        // Takes one line break after the element, matching the one AppendXml writes, so that it
        // does not enter the parent's text.
        if (m_pos + 1 < m_text.size() && (m_text[m_pos + 1] == '\n' || m_text[m_pos + 1] == '\r'))
            ++m_pos;
        done = true;
        break;
    case kTagName:
        f.element->m_name = std::move(f.buffer);
        f.buffer.clear();
        f.state = kContent;
        break;
    case kInTag:
        f.buffer.clear();
        f.state = kContent;
        break;
    case kSkipped:
        f.state = f.savedState;
        break;
    default:
        break;
    }
    return true;
}

std::unique_ptr<ZXMLElement> ZXMLElementReader::ReadElement(int depth)
{
    // The root has depth 0, so 1000 still passes and 1001 fails. The limit bounds the recursion
    // here and also that of later Clone, AppendXml and destructor calls on the result.
    if (depth > ZXMLParser::kMaxNestingDepth) {
        Fail(ZXMLParser::kParseError, kTextTooDeep);
        return nullptr;
    }
    Frame f;
    for (; m_pos < m_text.size(); ++m_pos) {
        char c = m_text[m_pos];
        bool ok = true;
        if (IsWhitespace(c)) {
            Whitespace(f, c);
            continue;
        }
        switch (c) {
        case '<':
            ok = f.state == kAttributeValue ? Ordinary(f, c) : OpenBracket(f, depth);
            break;
        case '>':
            if (f.state == kContent || f.state == kAttributeValue) {
                ok = Ordinary(f, c);
                break;
            }
            {
                bool done = false;
                ok = CloseBracket(f, done);
                if (ok && done)
                    return std::move(f.element);
            }
            break;
        case '/':
            // In '<r/>' the name is still in the buffer and is stored now. After a blank or an
            // attribute it was stored earlier and the buffer is empty.
            if (f.state == kTagName || f.state == kInTag) {
                f.state = kClosing;
                if (!f.buffer.empty())
                    f.element->m_name = f.buffer;
            } else if (f.state != kClosing && f.state != kSkipped) {
                ok = Ordinary(f, c);
            }
            break;
        case '=':
            if (f.state == kAttributeName) {
                f.attributeName = std::move(f.buffer);
                f.buffer.clear();
                f.state = kAfterEquals;
            } else if (f.state != kSkipped) {
                ok = Ordinary(f, c);
            }
            break;
        case '"':
        case '\'':
            if (f.state == kAfterEquals) {
                f.state = kAttributeValue;
                f.quote = c;
            } else if (f.state == kAttributeValue && c == f.quote) {
                // Only the quote that opened the value closes it, so a="it's" keeps its
                // apostrophe. A repeated name keeps its first value without failing the parse.
                f.element->AddAttribute(f.attributeName, f.buffer);
                f.attributeName.clear();
                f.buffer.clear();
                f.quote = ' ';
                f.state = kInTag;
            } else if (f.state != kSkipped) {
                ok = Ordinary(f, c);
            }
            break;
        case '!':
        case '?':
            if (f.state == kAfterOpen) {
                f.savedState = kAfterOpen;
                f.state = kSkipped;
            } else {
                ok = Ordinary(f, c);
            }
            break;
        case '&': {
            const Entity* entity = nullptr;
            for (const Entity& e : kEntities) {
                if (At(e.text)) {
                    entity = &e;
                    break;
                }
            }
            if (entity) {
                // Moves to the semicolon. The character goes straight to Ordinary and not back
                // through the switch, so &lt; in text cannot open a tag.
                m_pos += entity->text.size() - 1;
                ok = Ordinary(f, entity->character);
            } else if (f.state == kAttributeValue || f.state == kContent) {
                ok = Fail(ZXMLParser::kBadEntity, kTextBadEntity);
            } else {
                ok = Ordinary(f, c);
            }
            break;
        }
        case ']':
            if (At(kCDataEnd) && f.state != kAttributeValue && f.state != kAfterEquals)
                ok = Fail(ZXMLParser::kCDataEndOutside, kTextCDataEndOutside);
            else
                ok = Ordinary(f, c);
            break;
        default:
            ok = Ordinary(f, c);
            break;
        }
        if (!ok)
            return nullptr;
    }
    // The text ended before the element was complete. No code is set here, so ParseText reports
    // kParseError with its general message.
    return nullptr;
}

// ---- ZXMLParser ----

ZXMLElement* ZXMLParser::ParseText(const std::string& text, bool joinLines)
{
    m_errorCode = 0;
    m_errorText.clear();
    if (text.empty()) {
        m_errorCode = kFileNotFoundOrEmpty;
        m_errorText = kTextFileNotFound;
        return nullptr;
    }
    std::string_view body = text;
    // Searches the whole text, so without a header at the front an occurrence anywhere later, even
    // inside CDATA, is reported as junk before the header.
    size_t headerAt = body.find(kHeaderStart);
    if (headerAt == 0) {
        size_t end = body.find(kHeaderEnd, kHeaderStart.size());
        if (end == std::string_view::npos) {
            m_errorCode = kMissingHeaderEnd;
            m_errorText = kTextMissingHeaderEnd;
            return nullptr;
        }
        end += kHeaderEnd.size();
        m_header.assign(body.substr(0, end));
        body.remove_prefix(end);
        size_t element = body.find('<');
        body.remove_prefix(element == std::string_view::npos ? body.size() : element);
    } else if (headerAt != std::string_view::npos) {
        m_errorCode = kJunkBeforeHeader;
        m_errorText = kTextJunkBeforeHeader;
        return nullptr;
    } else {
        m_header.clear();
    }

    ZXMLElementReader reader(body, joinLines, m_errorCode, m_errorText);
    std::unique_ptr<ZXMLElement> root = reader.ReadElement(0);
    if (root)
        return root.release();
    // A bad name character sets only the text, and running out of input sets neither field. Each
    // gap is filled separately, so a specific message survives.
    if (m_errorCode == 0)
        m_errorCode = kParseError;
    if (m_errorText.empty())
        m_errorText = kTextParseError;
    return nullptr;
}

int ZXMLParser::ReadFile(const char* path, std::string& text) const
{
    text.clear();
    if (!path || std::strlen(path) > kMaxPathLength)
        return -1;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text = TextOfFile(bytes);
    return 0;
}

std::string ZXMLParser::TextOfFile(std::string_view bytes)
{
    // The file is read as text: a CR LF pair is one line end, and the last line ends too.
    std::string text;
    text.reserve(bytes.size() + 1);
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        std::string_view line = bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Only a CR at the end of the line goes; one in the middle stays. "a\r\nb" becomes
        // "a\nb\n".
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        text += line;
        text += '\n';
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return text;
}

ZXMLElement* ZXMLParser::ParseFile(const char* path, bool joinLines)
{
    std::string text;
    // The result can be ignored: a refused path and an unreadable file both leave the text empty,
    // and ParseText turns that into kFileNotFoundOrEmpty.
    ReadFile(path, text);
    return ParseText(text, joinLines);
}

ZXMLElement* ZXMLParser::ParseFileW(const WCHAR* path, bool joinLines)
{
    if (!path)
        return ParseText({}, joinLines);
    if (!HasNarrowForm(path))
        throw std::runtime_error(kTextUntranslatablePath);
    std::u16string_view wide(path);
    // The length limit applies to the converted bytes: 200 characters of two bytes each make 400
    // and are refused. The temporary string lives until ParseFile returns.
    return ParseFile(Utf16ToUtf8(wide).c_str(), joinLines);
}

bool ZXMLParser::WriteFile(const char* path, const ZXMLElement* root) const
{
    if (!path)
        return false;
    // Binary mode, because FileText has already put in the CR LF pairs; a text stream on Windows
    // would add a second CR.
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    const std::string out = FileText(root);
    bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // A failed write is no saved file, whatever the open said.
    written = std::fclose(file) == 0 && written;
    return written;
}

std::string ZXMLParser::FileText(const ZXMLElement* root) const
{
    std::string text = GetHeader();
    text += '\n';
    if (root)
        text += root->ToString();
    // Written as a text file of the Windows program: every line ends in CR LF.
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string ZXMLParser::GetHeader() const { return m_header.empty() ? std::string(kDefaultHeader) : m_header; }

// ---- hashing ----

uint32_t HashWideString(const WCHAR* text, uint32_t seed)
{
    uint32_t h = seed;
    if (!text)
        return h;
    for (; *text; ++text) {
        h = (h << 4) + static_cast<uint16_t>(*text);
        // The top four bits are folded into bits 4 to 7 and then cleared, so each step ends below
        // 2^28. "hello" from 0 runs 0x68, 0x6E5, 0x6EBC, 0x6EC2C, 0x6EC32F without any folding.
        uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

uint32_t HashBytes(const void* data, size_t length, uint32_t seed)
{
    uint32_t h = seed;
    const auto* bytes = static_cast<const signed char*>(data);
    // Null data returns the seed unchanged, whatever the length. A result can be passed as the
    // next seed, so hashing in pieces equals hashing at once.
    for (size_t i = 0; bytes && i < length; ++i) {
        // A negative byte adds its sign-extended value.
        h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(bytes[i]));
        uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}
