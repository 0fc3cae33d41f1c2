/*
 * Turns expression text into a postfix symbol list in one pass. NextToken keeps one token of
 * lookahead in m_current, and the grammar methods call one another from loosest to tightest
 * binding, pushing operands as they meet them and operators once both sides are out. Each grammar
 * method returns with m_current on the first token it did not consume. When the text is used up,
 * NumberSources walks the finished list to number the distinct inputs. Errors travel as XArith
 * exceptions until ParseStream turns them into result codes.
 */
#include "calc/parser/CalcParser.h"

#include <new>
#include <vector>

#include "base/text/StrStream.h"
#include "calc/parser/SymbolTable.h"
#include "calc/parser/internal/Messages.h"

namespace CalcParser {

namespace {

using Traits = std::char_traits<char16_t>;

// ASCII only, whatever the locale: an accented letter cannot start a name and is reported as not
// understood.
bool IsAsciiLetter(char16_t ch) { return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z'); }
bool IsAsciiDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

// kEnd here means that the character is not a token by itself, which lets NextToken go on to names
// and numbers.
int32_t SingleCharacterToken(char16_t ch)
{
    switch (ch) {
    case u'(':
        return kOpenBracket;
    case u')':
        return kCloseBracket;
    case u'*':
        return kTimes;
    case u'+':
        return kPlus;
    case u',':
        return kSeparator;
    case u'-':
        return kMinus;
    case u'/':
        return kDivide;
    case u'^':
        return kPower;
    default:
        return kEnd;
    }
}

} // namespace

const char16_t* TokenTypeName(int32_t type)
{
    switch (type) {
    case kEnd:
        return u"End";
    case kPrint:
        return u"Print";
    case kString:
        return u"String";
    case kNumber:
        return u"Number";
    case kFunction:
        return u"Function";
    case kChannel:
        return u"Channel";
    case kSource:
        return u"Source";
    case kUnaryMinus:
        return u"UnaryMinus";
    case kPlus:
        return u"+";
    case kMinus:
        return u"-";
    case kTimes:
        return u"*";
    case kDivide:
        return u"/";
    case kPower:
        return u"^";
    case kOpenBracket:
        return u"(";
    case kCloseBracket:
        return u")";
    default:
        return u"Unknown";
    }
}

// Counts one level of nesting for its lifetime.
class Parser::NestingGuard {
public:
    // The limit is tested before the count goes up, because a constructor that throws gets no
    // destructor call and the level would never be given back. Level 256 is accepted and the next
    // one throws.
    NestingGuard(Parser& parser, int32_t position) : m_parser(parser)
    {
        if (m_parser.m_nesting >= kMaxNesting)
            ThrowArith(ParserText(TextIds::kNestedTooDeeply), position);
        ++m_parser.m_nesting;
    }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    ~NestingGuard() { --m_parser.m_nesting; }

private:
    Parser& m_parser;
};

Parser::Parser(SymbolList* output, Kel::WIStream* input, int32_t highestChannel)
    : m_current(UnknownSymbol()), m_output(output), m_input(input), m_highestChannel(highestChannel)
{
    BuildSymbolTable();
    // Positions are counted from where the stream stood at construction, not from the start of its
    // buffer.
    if (m_input->rdbuf())
        m_start = m_input->rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
}

int32_t Parser::Position() const
{
    const std::streamoff at = m_input->rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    return static_cast<int32_t>(at - m_start);
}

Kel::String Parser::ReadBack(int32_t from, int32_t to)
{
    // An empty range, such as the arguments of a call written with nothing between its brackets,
    // needs no seek.
    if (to <= from)
        return Kel::String();
    Kel::wstreambuf* buffer = m_input->rdbuf();
    // The lexer has already read past the current token, so it would resume in the wrong place if
    // this position were not put back.
    const auto kept = buffer->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    std::u16string text(static_cast<size_t>(to - from), u'\0');
    buffer->pubseekpos(m_start + from, std::ios_base::in);
    const std::streamsize got = buffer->sgetn(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(got < 0 ? 0 : got));
    buffer->pubseekpos(kept, std::ios_base::in);
    return Kel::String(text);
}

void Parser::NotUnderstood(const Kel::String& text, int32_t position) const
{
    const Kel::String format = ParserText(TextIds::kNotUnderstood);
    // Fixed wording stands in when the message text comes back empty.
    if (format.IsEmpty())
        ThrowArith(Concat(u"CalcParser didn't understand: ", text), position);
    ThrowArith(FillText(format, {text}), position);
}

void Parser::NotUnderstoodFrom(int32_t position)
{
    // The word from the token's start up to the next blank of the same classification the
    // lexer skips, so that the offending character itself is always named.
    m_input->clear();
    Kel::wstreambuf* buffer = m_input->rdbuf();
    buffer->pubseekpos(m_start + position, std::ios_base::in);
    std::u16string word;
    for (auto next = buffer->sgetc();
         !Traits::eq_int_type(next, Traits::eof()) && (word.empty() || !IsClassicBlank(Traits::to_char_type(next)));
         next = buffer->snextc())
        word += Traits::to_char_type(next);
    NotUnderstood(Kel::String(word), position);
}

// Works on the stream buffer directly, looking at a character before taking it, so the one that
// ends a name or number stays for the next call. Calling it again at the end of the text just
// gives kEnd again.
void Parser::NextToken()
{
    Kel::wstreambuf* buffer = m_input->rdbuf();
    auto next = buffer->sgetc();
    while (!Traits::eq_int_type(next, Traits::eof()) && IsClassicBlank(Traits::to_char_type(next)))
        next = buffer->snextc();
    const int32_t start = Position();
    if (Traits::eq_int_type(next, Traits::eof())) {
        m_input->setstate(std::ios_base::eofbit);
        m_current = Symbol(new SymbolRep(kEnd));
        m_current->position = start;
        return;
    }
    const char16_t first = Traits::to_char_type(next);
    Symbol token;
    if (first == u'"') {
        std::u16string text;
        // A string has no escapes and ends at the next quote. If the text ends first, what was
        // read so far counts as the string.
        for (next = buffer->snextc(); !Traits::eq_int_type(next, Traits::eof()) && Traits::to_char_type(next) != u'"';
             next = buffer->snextc())
            text += Traits::to_char_type(next);
        if (Traits::eq_int_type(next, Traits::eof()))
            m_input->setstate(std::ios_base::eofbit);
        else
            buffer->sbumpc();
        token = Symbol(new SymbolRep(kString, Kel::String(text)));
    } else if (const int32_t single = SingleCharacterToken(first); single != kEnd) {
        buffer->sbumpc();
        token = Symbol(new SymbolRep(single));
    } else if (IsAsciiLetter(first) || first == u'$') {
        std::u16string name(1, first);
        for (next = buffer->snextc(); !Traits::eq_int_type(next, Traits::eof()); next = buffer->snextc()) {
            const char16_t ch = Traits::to_char_type(next);
            if (!IsAsciiLetter(ch) && !IsAsciiDigit(ch))
                break;
            name += ch;
        }
        if (Traits::eq_int_type(next, Traits::eof()))
            m_input->setstate(std::ios_base::eofbit);
        // The lookup is given the name as typed, and a result of type kEnd means that it is
        // unknown.
        token = Lookup(Kel::String(name));
        if (token->type == kEnd)
            NotUnderstood(Kel::String(name), start);
    } else if (IsAsciiDigit(first) || first == u'.') {
        double value = 0;
        *m_input >> value;
        // Reaching the end of the text while reading a number sets only the end bit, so a number
        // may come last. A lone "." fails and is reported from its start.
        if (m_input->fail())
            NotUnderstoodFrom(start);
        token = MakeNumber(value, start);
    } else {
        NotUnderstoodFrom(start);
    }
    token.MakePrivate()->position = start;
    m_current = token;
}

// Tries the whole name first, then letters followed by a number. An entry for channels or sources
// needs that number, so its bare name is unknown. Matching ignores ASCII case, while the copy
// keeps the name as typed.
Symbol Parser::Lookup(const Kel::String& name) const
{
    const std::u16string lower = AsciiLower(name.View());
    if (SymbolRep* entry = FindSymbol(lower)) {
        if (entry->type == kChannel || entry->type == kSource)
            return Symbol(UnknownSymbol());
        Symbol copy(entry->Clone());
        copy->name = name;
        return copy;
    }
    size_t digits = 0;
    // Despite its name, digits ends up as the length of the leading letters, which is where the
    // number begins: 2 for "ch3".
    while (digits < lower.size() && (IsAsciiLetter(lower[digits]) || lower[digits] == u'$'))
        ++digits;
    if (digits == 0 || digits == lower.size())
        return Symbol(UnknownSymbol());
    int64_t number = 0;
    for (size_t i = digits; i < lower.size(); ++i) {
        if (!IsAsciiDigit(lower[i]))
            return Symbol(UnknownSymbol());
        number = number * 10 + (lower[i] - u'0');
        // Giving up as soon as the limit is passed keeps a long run of digits from overflowing.
        // Leading zeros do no harm: "ch03" is 3.
        if (number > m_highestChannel)
            return Symbol(UnknownSymbol());
    }
    if (number < 1)
        return Symbol(UnknownSymbol());
    SymbolRep* entry = FindSymbol(std::u16string_view(lower).substr(0, digits));
    if (!entry || (entry->type != kChannel && entry->type != kSource))
        return Symbol(UnknownSymbol());
    Symbol copy(entry->Clone());
    copy->name = name;
    // Channels become zero-based and sources negative, so the two ranges never meet: the number 3
    // gives channel 2 or source -3.
    copy->SetChannel(entry->type == kChannel ? static_cast<int32_t>(number - 1) : static_cast<int32_t>(-number));
    return copy;
}

// Blank text pushes nothing and is no error. After a complete expression the loop reads the end
// once more and leaves; any other token left over is an error, so "1 2" fails at the 2.
void Parser::Parse()
{
    for (;;) {
        NextToken();
        if (CurrentType() == kEnd)
            break;
        Expression(false);
        if (CurrentType() != kEnd)
            ThrowArith(ParserText(TextIds::kExpectingOperator), m_current->position);
    }
    NumberSources();
}

// read tells whether the first token has yet to be fetched; false means that m_current already
// holds it. The loop makes equal operators group to the left: a-b-c comes out as a b - c -.
void Parser::Expression(bool read)
{
    Term(read);
    while (CurrentType() == kPlus || CurrentType() == kMinus) {
        const int32_t type = CurrentType();
        const int32_t position = m_current->position;
        Term(true);
        Emit(type, position);
    }
}

void Parser::Term(bool read)
{
    Power(read);
    while (CurrentType() == kTimes || CurrentType() == kDivide) {
        const int32_t type = CurrentType();
        const int32_t position = m_current->position;
        Power(true);
        Emit(type, position);
    }
}

// The sign is emitted after the power, so -2^2 gives 2 2 ^ and then the unary minus, which is -4.
// The exponent recurses here, so 2^3^2 groups to the right as 2^9, and 2^-1 may carry its own
// sign. A leading plus is dropped, and a second sign directly after the first is refused as a
// missing operand.
void Parser::Power(bool read)
{
    if (read)
        NextToken();
    const int32_t type = CurrentType();
    const int32_t position = m_current->position;
    Primary(type == kMinus || type == kPlus);
    if (CurrentType() == kPower) {
        const int32_t powerPosition = m_current->position;
        // A chain of powers recurses once per sign without any bracket, so it needs its own guard.
        const NestingGuard guard(*this, powerPosition);
        Power(true);
        Emit(kPower, powerPosition);
    }
    if (type == kMinus)
        Emit(kUnaryMinus, position);
}

void Parser::Primary(bool read)
{
    if (read)
        NextToken();
    switch (CurrentType()) {
    case kNumber:
    case kChannel:
    case kSource:
        m_current->Apply(*m_output, -1);
        NextToken();
        return;
    case kOpenBracket: {
        const NestingGuard guard(*this, m_current->position);
        Expression(true);
        if (CurrentType() != kCloseBracket)
            ThrowArith(ParserText(TextIds::kClosingBracketExpected), m_current->position);
        NextToken();
        return;
    }
    case kFunction:
    case kMod:
    case kThreshold:
        FunctionCall();
        return;
    default:
        ThrowArith(ParserText(TextIds::kOperandExpected), m_current->position);
    }
}

// Strings are accepted only here, as a whole argument. Primary refuses them, so they cannot take
// part in arithmetic.
void Parser::Argument(bool read)
{
    if (read)
        NextToken();
    if (CurrentType() == kString) {
        m_current->Apply(*m_output, -1);
        NextToken();
        return;
    }
    Expression(false);
}

void Parser::FunctionCall()
{
    // NextToken replaces m_current, so the function's symbol is held here until its arguments have
    // been pushed.
    Symbol function = m_current;
    NextToken();
    int32_t count = 0;
    if (CurrentType() == kOpenBracket) {
        const NestingGuard guard(*this, m_current->position);
        // In Smooth(Ch2,11) the bracket is at 6, so the arguments start at 7. The first one ends
        // at the comma at 10, giving "Ch2", and all of them end at the bracket at 13, giving
        // "Ch2,11".
        const int32_t argumentsStart = m_current->position + 1;
        function.MakePrivate()->position = argumentsStart;
        NextToken();
        // Missing brackets and empty brackets both give a count of 0. An unclosed call cannot loop
        // for ever, because the end of the text is neither a separator nor an operand and one of
        // the two checks throws.
        while (CurrentType() != kCloseBracket) {
            if (count == 0) {
                Argument(false);
                if (m_input->good())
                    function->firstArgText = ReadBack(argumentsStart, m_current->position);
            } else {
                if (CurrentType() != kSeparator)
                    ThrowArith(FormatText(TextIds::kSeparatorExpected, {ListSeparatorText()}), m_current->position);
                Argument(true);
            }
            ++count;
        }
        if (m_input->good())
            function->argText = ReadBack(argumentsStart, m_current->position);
        NextToken();
    }
    function.MakePrivate()->Apply(*m_output, count);
}

// The operands must already be in the list, since the operator goes in behind them.
void Parser::Emit(int32_t type, int32_t position)
{
    Symbol node(type == kUnaryMinus ? static_cast<SymbolRep*>(new UnaryOpArithRep(kUnaryMinus, 0, position))
                                    : new BinaryOpArithRep(type, position));
    node->Apply(*m_output, -1);
}

// Gives nodes with equal channel and request flags one shared index, in order of first appearance.
// For Ch1+Ch2*Ch1 with equal flags, the nodes get 0, 1 and 0, marked first of several, single and
// repeated.
void Parser::NumberSources()
{
    std::vector<CCalcEnumSourceInfoWithIndex> firsts;
    int32_t nextSource = 0;
    for (int32_t i = 0; i < m_output->Count(); ++i) {
        Symbol& entry = (*m_output)[i];
        if (entry->type != kChannel && entry->type != kSource)
            continue;
        SourceInfo info;
        if (FAILED(entry->GetSourceInfo(&info)))
            continue;
        const CCalcEnumSourceInfoWithIndex* first = nullptr;
        for (const auto& known : firsts) {
            if (known.channel == info.channel && known.requestFlags == info.requestFlags) {
                first = &known;
                break;
            }
        }
        SymbolRep* node = entry.MakePrivate();
        if (!first) {
            firsts.push_back({info.channel, info.requestFlags, i});
            node->index = nextSource++;
            node->useMark = kSingleUse;
            continue;
        }
        // first->index is a place in the symbol list, while the node's own index is the source
        // number. The first node was marked as a single use and is corrected once a repeat turns
        // up.
        SymbolRep* firstNode = (*m_output)[first->index].MakePrivate();
        firstNode->useMark = kFirstOfSeveralUses;
        node->index = firstNode->index;
        node->useMark = kRepeatedUse;
    }
}

HRESULT ParseStream(Kel::WIStream& stream, SymbolList& list, Kel::String& errorText, int32_t* errorPosition)
{
    errorText.Empty();
    if (errorPosition)
        *errorPosition = 0;
    // Positions and argument texts are read back from the stream, which must be able to seek.
    if (!stream.rdbuf() || stream.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::in) < 0)
        return E_INVALIDARG;
    // No exception from parsing leaves this function. Only an XArith fills in the text and
    // position; the other failures leave them empty and 0.
    try {
        Parser parser(&list, &stream, kHighestChannel);
        parser.Parse();
        return S_OK;
    } catch (const XArith& error) {
        errorText = error.message;
        if (errorPosition)
            *errorPosition = error.position;
        return E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT ParseText(const Kel::String& text, SymbolList& list, Kel::String& errorText, int32_t* errorPosition)
{
    Kel::basic_strstreambuf<char16_t> buffer(text.c_str(), text.Length());
    Kel::WIStream stream(&buffer);
    // The number extraction in NextToken follows the stream's locale, so without the classic one a
    // user's decimal comma could change how "1.5" is read.
    stream.ImbueClassic();
    return ParseStream(stream, list, errorText, errorPosition);
}

} // namespace CalcParser
