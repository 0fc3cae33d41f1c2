#pragma once
// The nodes of a parsed calculation expression and the symbol list that holds them in
// postfix order (every operand before the operator or function that consumes it). Nodes
// are counted and shared between the symbol table, the parser's current token and symbol
// lists; a node about to change is made private first (copy on write).
//
// Applying a node to the list is where it takes its arguments off the list, folds
// constants, checks its parameters and builds the parameter text its enumerator receives.
#include <cstdint>
#include <span>
#include <vector>

#include "app/data/interfaces/ICalcEnum.h"
#include "app/data/interfaces/IKymarData.h"
#include "base/containers/SmartPtr.h"
#include "base/string/KelString.h"
#include "base/text/WideStream.h"
#include "calc/framework/CalcEnumClassTable.h"
#include "calc/framework/CalcProtocol.h"

namespace CalcParser {

// Token and node types.
enum SymbolType : int32_t {
    kEnd = 0,
    kPrint = 1,
    kString = 2,
    kNumber = 3,
    kFunction = 4,
    kChannel = 5,
    kSource = 6,
    kUnaryMinus = 7,
    kPlus = 21,
    kMinus = 22,
    kTimes = 23,
    kDivide = 24,
    kPower = 25,
    kMod = 26,
    kThreshold = 27,
    kOpenBracket = 29,
    kCloseBracket = 30,
    kSeparator = 44,
};

// The one-source operations a binary operator with one constant operand becomes.
enum OneSourceCode : int32_t {
    kAddConstant = 8,
    kTimesConstant = 9,
    kConstantMinus = 10,
    kMinusConstant = 11,
    kConstantOver = 12,
    kOverConstant = 13,
    kConstantToThe = 14,
    kToTheConstant = 15,
    kModConstant = 16,
    kConstantMod = 17,
    kAtLeastConstant = 18,
    kConstantAtLeast = 19,
};

// Below this a class id means "no enumerator class".
inline constexpr TQuonId kFirstClassId = 0x10000;
// A channel node whose channel is not yet given.
inline constexpr int32_t kNoChannel = static_cast<int32_t>(0x80000000u);

// What the host is asked for: Ch (the channel's data, calculated when it has a
// calculation, in units), RCh (the recorded data, in units), $src (the calculation's source).
inline constexpr int32_t kRequestChannelData = static_cast<int32_t>(0xC0001000u);
inline constexpr int32_t kRequestRecordedData = static_cast<int32_t>(0x80001001u);
inline constexpr int32_t kRequestCalcSource = 0;

// Use marks of channel and source nodes.
inline constexpr int32_t kSingleUse = 1;
inline constexpr int32_t kFirstOfSeveralUses = 2;
inline constexpr int32_t kRepeatedUse = 3;

struct SourceInfo {
    int32_t channel = 0;
    int32_t requestFlags = 0;
};

class SymbolList;

class SymbolRep {
public:
    explicit SymbolRep(int32_t type = kEnd) : type(type) {}
    SymbolRep(int32_t type, const Kel::String& name) : type(type), name(name) {}
    SymbolRep& operator=(const SymbolRep&) = delete;

    // A copy with count 0.
    virtual SymbolRep* Clone() const;
    virtual ~SymbolRep() = default;
    virtual void GetParamsText(Kel::String& text) const;
    // How many inputs the node's enumerator takes from the graph's stack.
    virtual int32_t GetSourceCount() const;
    // Makes the node's enumerator; index is the enumerator's place in the graph.
    virtual HRESULT CreateEnum(int32_t index, ICalcEnum** made, IKymarData2* recording);
    // count -1: applied as an operator or a plain operand; else the arguments written.
    virtual void Apply(SymbolList& list, int32_t count);
    virtual void SetChannel(int32_t channel);
    virtual int32_t GetChannel() const;
    virtual HRESULT GetSourceInfo(SourceInfo* info) const;

    void AddRef() { ++m_references; }
    void Release()
    {
        if (--m_references == 0)
            delete this;
    }
    int32_t References() const { return m_references; }

    bool IsNumber() const { return type == kNumber; }
    // A channel, a source, or anything an enumerator computes (numbers included).
    bool IsDataSource() const { return type == kChannel || type == kSource || classId >= kFirstClassId; }

    int32_t type = kEnd;
    Kel::String name;
    double value = 0;
    int32_t index = 0;
    TQuonId classId = 0;
    int32_t position = 0;
    int32_t useMark = 0;
    int32_t graphIndex = 0;
    Kel::String firstArgText;
    Kel::String argText;

protected:
    SymbolRep(const SymbolRep& other);

private:
    int32_t m_references = 0;
};

// A counted reference to a node.
class Symbol {
public:
    Symbol() = default;
    explicit Symbol(SymbolRep* rep) : m_rep(rep)
    {
        if (m_rep)
            m_rep->AddRef();
    }
    Symbol(const Symbol& other) : Symbol(other.m_rep) {}
    Symbol(Symbol&& other) noexcept : m_rep(other.m_rep) { other.m_rep = nullptr; }
    Symbol& operator=(Symbol other) noexcept
    {
        std::swap(m_rep, other.m_rep);
        return *this;
    }
    ~Symbol()
    {
        if (m_rep)
            m_rep->Release();
    }

    SymbolRep* get() const { return m_rep; }
    SymbolRep* operator->() const { return m_rep; }
    SymbolRep& operator*() const { return *m_rep; }
    explicit operator bool() const { return m_rep != nullptr; }

    // The node, cloned first when someone else holds it too.
    SymbolRep* MakePrivate();

private:
    SymbolRep* m_rep = nullptr;
};

// The parse result: nodes in postfix order. Grows from 8 entries by doubling.
class SymbolList {
public:
    static constexpr size_t kInitialCapacity = 8;

    int32_t Count() const { return static_cast<int32_t>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    size_t Capacity() const { return m_items.capacity(); }
    Symbol& operator[](int32_t index) { return m_items.at(static_cast<size_t>(index)); }
    const Symbol& operator[](int32_t index) const { return m_items.at(static_cast<size_t>(index)); }
    Symbol& Last() { return m_items.back(); }
    // The entry `back` places before the last (0 the last itself).
    Symbol& FromEnd(int32_t back) { return m_items.at(m_items.size() - 1 - static_cast<size_t>(back)); }

    void Append(Symbol symbol);
    void Append(SymbolRep* rep) { Append(Symbol(rep)); }
    Symbol TakeLast();
    void RemoveLast() { m_items.pop_back(); }
    void Clear() { m_items.clear(); }

    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<Symbol> m_items;
};

// A number written into a parameter text: general notation with six significant digits,
// the exponent signed and of at least three digits (1.23457e+006).
Kel::String ParamNumberText(double value);

// The class id of an enumerator class of the table, its family's dynamic id asked once.
TQuonId ClassIdOf(CalcEnumRow row);

Symbol MakeNumber(double value, int32_t position);

// The shared node of type End with an empty name; never freed.
SymbolRep* UnknownSymbol();

class ChannelRep : public SymbolRep {
public:
    ChannelRep(int32_t type, const Kel::String& name, int32_t requestFlags)
        : SymbolRep(type, name), requestFlags(requestFlags)
    {
    }
    SymbolRep* Clone() const override { return new ChannelRep(*this); }
    void GetParamsText(Kel::String& text) const override;
    void SetChannel(int32_t channel) override { this->channel = channel; }
    int32_t GetChannel() const override { return channel; }
    HRESULT GetSourceInfo(SourceInfo* info) const override;

    int32_t channel = kNoChannel;
    int32_t requestFlags = 0;
};

// One source: the type holds the operation code (7 negation, 8..19 with a constant in
// the number value).
class UnaryOpArithRep : public SymbolRep {
public:
    UnaryOpArithRep(int32_t code, double constant, int32_t position);
    SymbolRep* Clone() const override { return new UnaryOpArithRep(*this); }
    void GetParamsText(Kel::String& text) const override;
    int32_t GetSourceCount() const override { return 1; }
    void Apply(SymbolList& list, int32_t count) override;
};

// Two sources: the type holds the operator code 21..27.
class BinaryOpArithRep : public SymbolRep {
public:
    BinaryOpArithRep(int32_t code, int32_t position);
    BinaryOpArithRep(int32_t code, const Kel::String& name);
    SymbolRep* Clone() const override { return new BinaryOpArithRep(*this); }
    void GetParamsText(Kel::String& text) const override;
    int32_t GetSourceCount() const override { return 2; }
    void Apply(SymbolList& list, int32_t count) override;
};

class WindowUnaryOp : public SymbolRep {
public:
    WindowUnaryOp(double bottom, double top, int32_t position);
    SymbolRep* Clone() const override { return new WindowUnaryOp(*this); }
    void GetParamsText(Kel::String& text) const override;
    int32_t GetSourceCount() const override { return 1; }

    double bottom = 0;
    double top = 0;
};

class FuncRep : public SymbolRep {
public:
    FuncRep(const Kel::String& name, int32_t maxArgs, int32_t sourceCount)
        : SymbolRep(kFunction, name), maxArgs(maxArgs), sourceCount(sourceCount)
    {
    }
    void GetParamsText(Kel::String& text) const override { text = paramsText; }
    int32_t GetSourceCount() const override { return sourceCount; }

    Kel::String paramsText;
    int32_t maxArgs = 0;
    int32_t sourceCount = 0;
};

// An argument of a built-in function: sources first, then numbers in [minimum, maximum].
struct ArgumentInfo {
    const char16_t* name;
    double minimum;
    double maximum;
};

// The built-in functions that take sources followed by numbers; what differs between
// them is their description.
struct NumericFunctionInfo {
    const char16_t* name;
    int32_t maxArgs;
    int32_t sourceCount;
    std::span<const ArgumentInfo> arguments;
    CalcEnumRow enumClass;
};

class NumericParamsFuncRep : public FuncRep {
public:
    // name: the node's own name when it differs from the description's.
    explicit NumericParamsFuncRep(const NumericFunctionInfo& info, const char16_t* name = nullptr);
    SymbolRep* Clone() const override { return new NumericParamsFuncRep(*this); }
    void Apply(SymbolList& list, int32_t count) override;

protected:
    // Checks the argument count, takes the numbers off the list into the parameter text
    // and checks the sources; the node is not yet appended.
    void TakeArguments(SymbolList& list, int32_t count);
    [[noreturn]] void ThrowUsage() const;

    const NumericFunctionInfo* m_info;
};

class WindowRep : public NumericParamsFuncRep {
public:
    explicit WindowRep(const NumericFunctionInfo& info) : NumericParamsFuncRep(info) {}
    SymbolRep* Clone() const override { return new WindowRep(*this); }
    void Apply(SymbolList& list, int32_t count) override;
};

class StdUnaryFunc : public NumericParamsFuncRep {
public:
    StdUnaryFunc(const NumericFunctionInfo& info, const char16_t* name, int32_t code)
        : NumericParamsFuncRep(info, name), code(code)
    {
    }
    SymbolRep* Clone() const override { return new StdUnaryFunc(*this); }
    void GetParamsText(Kel::String& text) const override;
    void Apply(SymbolList& list, int32_t count) override;

    // f(x) of a code 1..16; another code throws.
    static double Evaluate(int32_t code, double x, int32_t position);

    int32_t code = 0;
};

// Functions whose arguments mix sources, strings and numbers; maxArgs is followed by the
// minimum argument count in place of the source count.
class FuncRepEx : public FuncRep {
public:
    FuncRepEx(const Kel::String& name, int32_t maxArgs, int32_t minArgs, int32_t kind, CalcEnumRow enumClass);
    int32_t GetSourceCount() const override { return dataSources; }
    void Apply(SymbolList& list, int32_t count) override;
    // Puts the sources among args back on the list and builds the parameter text.
    virtual void ParseArgs(const Symbol* first, const Symbol* end, SymbolList& list) = 0;
    virtual Kel::String UsageText() const = 0;

    int32_t dataSources = 0;
    int32_t kind = 0;

protected:
    [[noreturn]] void ThrowUsage() const;
    [[noreturn]] void ThrowExpected(const char16_t* argument, const char16_t* what) const;
    [[noreturn]] void ThrowExpectedSource(const char16_t* argument) const;
    // The number of *next (1021/1022 when it is none or out of range), appended to the text.
    void AppendNumber(const Symbol*& next, const char16_t* argument, double minimum, double maximum);
    void AppendString(const Symbol*& next, const char16_t* argument);
    void AppendField(const Kel::String& field);
    int32_t MinArgs() const { return sourceCount; }
};

class IntegrateBase : public FuncRepEx {
public:
    IntegrateBase(const char16_t* name, int32_t variant);
    SymbolRep* Clone() const override { return new IntegrateBase(*this); }
    void ParseArgs(const Symbol* first, const Symbol* end, SymbolList& list) override;
    Kel::String UsageText() const override;
};

class FilterBase : public FuncRepEx {
public:
    FilterBase(const char16_t* name, int32_t filterType);
    SymbolRep* Clone() const override { return new FilterBase(*this); }
    void ParseArgs(const Symbol* first, const Symbol* end, SymbolList& list) override;
    Kel::String UsageText() const override;
};

// A function a registered class object offers (ICalcNumericParamsFuncClass).
class NumericParamsFuncClassSymbolRep : public FuncRep {
public:
    NumericParamsFuncClassSymbolRep(ICalcNumericParamsFuncClass* function, int32_t variant);
    SymbolRep* Clone() const override { return new NumericParamsFuncClassSymbolRep(*this); }
    void Apply(SymbolList& list, int32_t count) override;

    bool Described() const { return SUCCEEDED(infoResult); }

    Kel::COMPtr<ICalcNumericParamsFuncClass> function;
    HRESULT infoResult = E_FAIL;
    uint32_t flags = 0;
    int32_t variant = -1;

private:
    [[noreturn]] void ThrowUsage() const;
};

// Writes the text lower-cased and without white space outside double quotes; quoted
// parts are copied as they stand.
void NormaliseExpressionText(Kel::WOStream& out, const Kel::String& text);
Kel::String NormaliseExpressionText(const Kel::String& text);

} // namespace CalcParser
