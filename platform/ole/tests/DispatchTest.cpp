// Dispatch through type information, on a small dual interface described in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/ole/DispatchBinding.h"

namespace {

using namespace typelib;

// The fast value needs more than 16 bits, so a default narrowed on its way to the member would
// show.
enum FakeMode : int32_t { kFakeSlow = 0, kFakeFast = 0x40000000 };

// A dual interface: its members can be called directly or through Invoke. Where a member has a
// result, it comes back through the last pointer parameter, which the description marks with
// Result or Property.
struct IFakeRecorder : IDispatch {
    static constexpr IID iid = MakeGuid("6A0E1B52-7C3D-4E9F-8A21-3B4C5D6E7F80");
    virtual HRESULT Name(BSTR* name) = 0;
    virtual HRESULT Add(LONG a, double b, VARIANT_BOOL negate, double* sum) = 0;
    virtual HRESULT Greet(BSTR who, LONG times, BSTR* text) = 0;
    virtual HRESULT Fail(LONG code) = 0;
    virtual HRESULT Mode(FakeMode mode, LONG* value) = 0;
    virtual HRESULT Started(DATE* when) = 0;

protected:
    // Keeps callers from deleting through the interface; lifetime goes through Release.
    ~IFakeRecorder() = default;
};

constexpr CLSID kFakeClass = MakeGuid("6A0E1B52-7C3D-4E9F-8A21-3B4C5D6E7F81");

// Describes the interface by hand, with ids 1 to 6 and the parameters in C++ order. It returns a
// fresh value on each call, so a test can spoil its own copy without affecting the shared library.
Library FakeLibrary()
{
    Library library;
    library.name = u"FakeLib";
    library.libid = MakeGuid("6A0E1B52-7C3D-4E9F-8A21-3B4C5D6E7F82");
    library.help = u"Fake 1.0 Type Library";
    library.interfaces.push_back(
        {u"IFakeRecorder",
         IFakeRecorder::iid,
         u"A recorder",
         {
             Property<&IFakeRecorder::Name>(1, u"Name", VT_BSTR),
             Method<&IFakeRecorder::Add>(2, u"Add",
                                         {In(u"a", VT_I4), Optional(u"b", VT_R8, DefaultReal(0.5)),
                                          Optional(u"negate", VT_BOOL, DefaultBool(false)), Result(VT_R8)}),
             Method<&IFakeRecorder::Greet>(3, u"Greet",
                                           {In(u"who", VT_BSTR), Optional(u"times", VT_I4, DefaultInteger(1)),
                                            Result(VT_BSTR)}),
             Method<&IFakeRecorder::Fail>(4, u"Fail", {In(u"code", VT_I4)}),
             Method<&IFakeRecorder::Mode>(5, u"Mode", {Optional(u"mode", VT_I4, DefaultInteger(kFakeFast)), Result(VT_I4)}),
             Property<&IFakeRecorder::Started>(6, u"Started", VT_DATE),
         }});
    library.enumerations.push_back({u"FakeModes", {{u"kFakeSlow", kFakeSlow}, {u"kFakeFast", kFakeFast}}});
    // The class names its default interface by id, which has to be one that this library
    // describes.
    library.classes.push_back({u"Recorder", kFakeClass, u"Fake Recorder Class", IFakeRecorder::iid});
    return library;
}

// Built once on first use and kept for the rest of the run, so tests share it. If creation fails,
// the expectation reports it in the test that came first.
ITypeLib* FakeTypeLib()
{
    static ITypeLib* library = [] {
        ITypeLib* made = nullptr;
        EXPECT_EQ(CreateTypeLib(FakeLibrary(), &made), S_OK);
        return made;
    }();
    return library;
}

// Supplies DispatchImpl with the type information, by way of the template argument of Recorder.
// The reference obtained here is never given back, which keeps the pointer valid for every
// recorder.
ITypeInfo* FakeTypeInfo()
{
    static ITypeInfo* info = [] {
        ITypeInfo* found = nullptr;
        if (FakeTypeLib())
            FakeTypeLib()->GetTypeInfoOfGuid(IFakeRecorder::iid, &found);
        return found;
    }();
    return info;
}

// Gives results that can be worked out by hand, so a wrong, missing or misplaced argument shows in
// the value returned.
class Recorder final : public ComObject<ComInterface<DispatchImpl<IFakeRecorder, &FakeTypeInfo>, IDispatch, IFakeRecorder>> {
public:
    HRESULT Name(BSTR* name) override
    {
        if (!name)
            return E_INVALIDARG;
        *name = SysAllocString(u"rec");
        return S_OK;
    }
    HRESULT Add(LONG a, double b, VARIANT_BOOL negate, double* sum) override
    {
        *sum = negate ? -(a + b) : a + b;
        return S_OK;
    }
    HRESULT Greet(BSTR who, LONG times, BSTR* text) override
    {
        std::u16string out;
        for (LONG i = 0; i < times; ++i)
            out += u"hi " + std::u16string(who ? who : u"");
        *text = SysAllocString(out.c_str());
        return S_OK;
    }
    // The argument becomes the member's own HRESULT, letting a test choose both failures and
    // successes.
    HRESULT Fail(LONG code) override { return HRESULT(code); }
    HRESULT Mode(FakeMode mode, LONG* value) override
    {
        *value = mode;
        return S_OK;
    }
    HRESULT Started(DATE* when) override
    {
        *when = 45000.25;
        return S_OK;
    }
};

VARIANT Int(LONG v)
{
    VARIANT x;
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}
VARIANT Real(double v)
{
    VARIANT x;
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}
VARIANT Bool(bool v)
{
    VARIANT x;
    x.vt = VT_BOOL;
    x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
    return x;
}
// Allocates a string, so the variant must be cleared once; InvokeOn does that for the arguments it
// is given.
VARIANT Text(const char16_t* v)
{
    VARIANT x;
    x.vt = VT_BSTR;
    x.bstrVal = SysAllocString(v);
    return x;
}
// The automation convention for an omitted argument: it holds a position so that later arguments
// can still be given.
VARIANT Missing()
{
    VARIANT x;
    x.vt = VT_ERROR;
    x.scode = DISP_E_PARAMNOTFOUND;
    return x;
}

// Calls member with the arguments in their declared order (reversed for Invoke).
struct Call {
    HRESULT hr = S_OK;
    VARIANT result;
    EXCEPINFO exception;
    // A value no call here would report as an index, so finding 99 afterwards shows that Invoke
    // did not write one.
    UINT argumentError = 99;
};

// Takes over the arguments and clears them after the call. The result and the exception strings
// stay with the caller, who has to free them.
Call InvokeOn(IDispatch* object, DISPID member, std::vector<VARIANT> arguments, std::vector<DISPID> named = {},
              WORD flags = DISPATCH_METHOD)
{
    // Invoke expects positional arguments last to first: 2, 0.25, true is passed as true, 0.25, 2.
    // The copies are shallow, so only the original vector is cleared; clearing both would free
    // each string twice.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    // Named arguments come first in rgvarg, in the order of their ids.
    if (!named.empty())
        reversed = arguments;
    // With named arguments the caller's order is kept, each value standing at the same index as
    // its id in named.
    DISPPARAMS params{reversed.data(), named.empty() ? nullptr : named.data(), UINT(reversed.size()), UINT(named.size())};
    Call call;
    call.hr = object->Invoke(member, IID_NULL, 0, flags, &params, &call.result, &call.exception, &call.argumentError);
    for (VARIANT& v : arguments)
        VariantClear(&v);
    return call;
}

// Copies the text without freeing it, so the variant still has to be cleared. The marker text
// makes a result of the wrong type fail visibly instead of reading a null pointer.
std::u16string TextOf(const VARIANT& v) { return v.vt == VT_BSTR && v.bstrVal ? v.bstrVal : u"<not text>"; }

TEST(Dispatch, TypeInformationDescribesMembersArgumentsDefaultsEnumerationsAndClasses)
{
    auto* recorder = new Recorder;
    UINT count = 0;
    ASSERT_EQ(recorder->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* info = nullptr;
    // There is a single type information, at index 0, so index 1 is out of range.
    EXPECT_EQ(recorder->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
    ASSERT_EQ(recorder->GetTypeInfo(0, 0, &info), S_OK);

    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_EQ(attributes->guid, IFakeRecorder::iid);
    EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
    // Counts the six described members only, not those inherited from IDispatch.
    EXPECT_EQ(attributes->cFuncs, 6);
    EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FDUAL);
    info->ReleaseTypeAttr(attributes);

    // One slot more than needed: the member name and three parameters fill four, which shows that
    // the result parameter has no name of its own.
    BSTR names[5] = {};
    UINT got = 0;
    ASSERT_EQ(info->GetNames(2, names, 5, &got), S_OK);
    ASSERT_EQ(got, 4u);
    EXPECT_EQ(std::u16string(names[0]) + u"," + names[1] + u"," + names[2] + u"," + names[3], u"Add,a,b,negate");
    for (UINT i = 0; i < got; ++i)
        SysFreeString(names[i]);

    FUNCDESC* add = nullptr;
    // GetFuncDesc takes a position, not an id: Add has id 2 but stands at index 1.
    ASSERT_EQ(info->GetFuncDesc(1, &add), S_OK);
    EXPECT_EQ(add->memid, 2);
    // The result parameter is not counted; it appears as the return type checked next.
    EXPECT_EQ(add->cParams, 3);
    EXPECT_EQ(add->elemdescFunc.tdesc.vt, VT_R8);
    // A required parameter carries no default, so its extended description is null. The parameter
    // b has one, holding 0.5.
    EXPECT_EQ(add->lprgelemdescParam[0].paramdesc.pparamdescex, nullptr);
    const PARAMDESCEX* b = add->lprgelemdescParam[1].paramdesc.pparamdescex;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->varDefaultValue.vt, VT_R8);
    EXPECT_EQ(b->varDefaultValue.dblVal, 0.5);
    EXPECT_TRUE(add->lprgelemdescParam[2].paramdesc.wParamFlags & PARAMFLAG_FOPT);
    info->ReleaseFuncDesc(add);

    ITypeLib* library = nullptr;
    UINT index = 9;
    ASSERT_EQ(info->GetContainingTypeLib(&library, &index), S_OK);
    EXPECT_EQ(index, 0u);
    BSTR name = nullptr, help = nullptr;
    // The member id -1 asks for the documentation of the library itself.
    ASSERT_EQ(library->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name), u"FakeLib");
    EXPECT_EQ(std::u16string(help), u"Fake 1.0 Type Library");
    SysFreeString(name);
    SysFreeString(help);
    // One interface, one enumeration and one class, numbered in that order, which is why index 1
    // below is the enumeration.
    EXPECT_EQ(library->GetTypeInfoCount(), 3u);

    ITypeInfo* modes = nullptr;
    ASSERT_EQ(library->GetTypeInfo(1, &modes), S_OK);
    VARDESC* fast = nullptr;
    ASSERT_EQ(modes->GetVarDesc(1, &fast), S_OK);
    EXPECT_EQ(fast->lpvarValue->lVal, kFakeFast);
    // Uses the id held in the description, so it must come before ReleaseVarDesc.
    ASSERT_EQ(modes->GetDocumentation(fast->memid, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name), u"kFakeFast");
    SysFreeString(name);
    modes->ReleaseVarDesc(fast);
    modes->Release();

    ITypeInfo* coclass = nullptr;
    ASSERT_EQ(library->GetTypeInfoOfGuid(kFakeClass, &coclass), S_OK);
    // A class refers to its interface by a handle, which GetRefTypeInfo then turns into type
    // information.
    HREFTYPE face = 0;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &face), S_OK);
    ITypeInfo* defaultFace = nullptr;
    ASSERT_EQ(coclass->GetRefTypeInfo(face, &defaultFace), S_OK);
    // The same object and not an equal copy: the class leads back to the information that the
    // recorder itself gives out.
    EXPECT_EQ(defaultFace, info);
    defaultFace->Release();
    coclass->Release();
    library->Release();
    info->Release();
    recorder->Release();
}

TEST(Dispatch, NamesGiveIdsOfMembersAndArgumentsWithoutRegardToCase)
{
    auto* recorder = new Recorder;
    // The first name is the member and the rest are its parameters, answered with their zero-based
    // positions: Negate is 2 and a is 0. The unknown last name makes the call fail, yet the other
    // ids are still filled in.
    const char16_t* names[] = {u"ADD", u"Negate", u"a", u"nope"};
    DISPID ids[4] = {};
    EXPECT_EQ(recorder->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(names), 4, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 2);
    EXPECT_EQ(ids[2], 0);
    EXPECT_EQ(ids[3], DISPID_UNKNOWN);
    const char16_t* unknown[] = {u"Remove"};
    EXPECT_EQ(recorder->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(unknown), 1, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    // The interface id is a reserved argument and must be IID_NULL, even where the names are
    // valid.
    EXPECT_EQ(recorder->GetIDsOfNames(IFakeRecorder::iid, const_cast<LPOLESTR*>(names), 1, 0, ids),
              DISP_E_UNKNOWNINTERFACE);
    recorder->Release();
}

TEST(Dispatch, InvokeConvertsArgumentsAndFillsMissingOnesWithTheirDefaults)
{
    auto* recorder = new Recorder;
    // Each case calls Add, which gives a + b, negated when the third argument is true.
    struct Case {
        const char* name;
        std::vector<VARIANT> arguments;
        double sum;
    };
    std::vector<Case> cases;
    cases.push_back({"all given", {Int(2), Real(0.25), Bool(true)}, -2.25});
    // The default 0.5 for b and false for negate give 2 + 0.5 = 2.5.
    cases.push_back({"defaults for the rest", {Int(2)}, 2.5});
    // The marked gap takes the default of b while negate is still given: -(2 + 0.5) = -2.5.
    cases.push_back({"a gap marked missing", {Int(2), Missing(), Bool(true)}, -2.5});
    // Text is trimmed and parsed, giving 3 + 1.5, and the word "false" leaves the sum as it is.
    cases.push_back({"texts and booleans as numbers", {Text(u" 3 "), Text(u"1.5"), Text(u"false")}, 4.5});
    // 2.5 rounds to the even 2 and true counts as -1, so the sum is 1.
    cases.push_back({"a real as an integer, half to even", {Real(2.5), Bool(true), Int(0)}, 1.0});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call = InvokeOn(recorder, 2, std::move(c.arguments));
        ASSERT_EQ(call.hr, S_OK);
        EXPECT_EQ(call.result.vt, VT_R8);
        EXPECT_DOUBLE_EQ(call.result.dblVal, c.sum);
    }

    // Named arguments, by the ids GetIDsOfNames gives.
    Call named = InvokeOn(recorder, 2, {Bool(true), Int(5)}, {2, 0});
    ASSERT_EQ(named.hr, S_OK);
    EXPECT_DOUBLE_EQ(named.result.dblVal, -5.5);

    LONG value = 7;
    VARIANT byReference;
    // The variant only points at the local value, so clearing it in InvokeOn frees nothing.
    byReference.vt = VT_I4 | VT_BYREF;
    byReference.byref = &value;
    Call greet = InvokeOn(recorder, 3, {Text(u"you"), byReference});
    ASSERT_EQ(greet.hr, S_OK);
    // "hi you" has six characters and is repeated seven times, the count read through the
    // reference.
    EXPECT_EQ(TextOf(greet.result).size(), 7 * 6u);
    VariantClear(&greet.result);

    Call defaultEnum = InvokeOn(recorder, 5, {});
    EXPECT_EQ(defaultEnum.result.lVal, kFakeFast);
    Call property = InvokeOn(recorder, 1, {}, {}, DISPATCH_PROPERTYGET);
    EXPECT_EQ(TextOf(property.result), u"rec");
    VariantClear(&property.result);
    // Some automation clients set both flags when they cannot tell a property from a method; the
    // property has to answer, and as a date, not a plain real.
    Call date = InvokeOn(recorder, 6, {}, {}, DISPATCH_PROPERTYGET | DISPATCH_METHOD);
    EXPECT_EQ(date.result.vt, VT_DATE);
    recorder->Release();
}

TEST(Dispatch, InvokeRefusesWhatDoesNotFitAndReportsAFailingMember)
{
    auto* recorder = new Recorder;
    struct Case {
        const char* name;
        DISPID member;
        std::vector<VARIANT> arguments;
        WORD flags;
        HRESULT expected;
        UINT argumentError;
    };
    std::vector<Case> cases;
    // An expected index of 99 means that no single argument is to blame and the output stays
    // unwritten.
    cases.push_back({"no such member", 42, {}, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND, 99});
    cases.push_back({"a property is read-only", 1, {Text(u"x")}, DISPATCH_PROPERTYPUT, DISP_E_MEMBERNOTFOUND, 99});
    cases.push_back({"too many", 2, {Int(1), Int(2), Int(3), Int(4)}, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT, 99});
    cases.push_back({"required one missing", 2, {}, DISPATCH_METHOD, DISP_E_PARAMNOTOPTIONAL, 99});
    // The bad text is the second argument, but the index counts in the reversed array, where it
    // comes first.
    cases.push_back({"not a number", 2, {Int(1), Text(u"abc")}, DISPATCH_METHOD, DISP_E_TYPEMISMATCH, 0});
    // 3e10 exceeds the 32-bit range of a, and as the sole argument it has index 0.
    cases.push_back({"beyond the integers", 2, {Real(3e10)}, DISPATCH_METHOD, DISP_E_OVERFLOW, 0});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call = InvokeOn(recorder, c.member, std::move(c.arguments), {}, c.flags);
        EXPECT_EQ(call.hr, c.expected);
        EXPECT_EQ(call.argumentError, c.argumentError);
    }

    // The number is the code of E_INVALIDARG. A failing member is reported as DISP_E_EXCEPTION,
    // with its own code in the exception record.
    Call failed = InvokeOn(recorder, 4, {Int(int32_t(0x80070057))});
    EXPECT_EQ(failed.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(failed.exception.scode, E_INVALIDARG);
    ClearExcepInfo(&failed.exception);
    // S_FALSE is a success, so it raises no exception, but the caller sees plain S_OK.
    Call succeeded = InvokeOn(recorder, 4, {Int(S_FALSE)});
    EXPECT_EQ(succeeded.hr, S_OK);

    DISPPARAMS none;
    EXPECT_EQ(recorder->Invoke(1, IFakeRecorder::iid, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    // A caller that wants no result still gets the call, and nothing leaks.
    EXPECT_EQ(recorder->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr, nullptr), S_OK);
    recorder->Release();
}

TEST(Dispatch, ADescriptionThatDoesNotFitItsMemberMakesNoLibrary)
{
    Library library = FakeLibrary();
    // The description is checked against the C++ signature, which still has four parameters.
    library.interfaces[0].functions[1].params.pop_back(); // Add without its result
    // Starts as a non-null marker, so finding null afterwards proves that the failing call wrote
    // the output.
    ITypeLib* made = reinterpret_cast<ITypeLib*>(1);
    EXPECT_EQ(CreateTypeLib(library, &made), E_INVALIDARG);
    EXPECT_EQ(made, nullptr);
    library = FakeLibrary();
    // IDispatch is not among the interfaces described in the library, so the class would refer to
    // nothing there.
    library.classes[0].defaultInterface = IDispatch::iid;
    EXPECT_EQ(CreateTypeLib(library, &made), E_INVALIDARG);
}

TEST(VariantChangeType, ConvertsBetweenIntegersRealsTextsAndBooleans)
{
    // A case states either a number or a text; when text is set, number is ignored, and for a
    // failure neither is looked at.
    struct Case {
        const char* name;
        VARIANT source;
        VARTYPE type;
        HRESULT expected;
        double number;         // for numeric and boolean results
        const char16_t* text;  // for text results
    };
    std::vector<Case> cases = {
        {"real to integer rounds half to even", Real(-2.5), VT_I4, S_OK, -2, nullptr},
        {"real to integer rounds", Real(2.6), VT_I4, S_OK, 3, nullptr},
        {"true is minus one", Bool(true), VT_I4, S_OK, -1, nullptr},
        {"integer to real", Int(-7), VT_R8, S_OK, -7, nullptr},
        {"text to real", Text(u"1e3"), VT_R8, S_OK, 1000, nullptr},
        {"text to boolean", Text(u"TRUE"), VT_BOOL, S_OK, -1, nullptr},
        {"number to boolean", Real(0.1), VT_BOOL, S_OK, -1, nullptr},
        {"empty to integer", VARIANT(), VT_I4, S_OK, 0, nullptr},
        {"integer to text", Int(-42), VT_BSTR, S_OK, 0, u"-42"},
        {"real to text", Real(0.1), VT_BSTR, S_OK, 0, u"0.1"},
        {"boolean to text", Bool(false), VT_BSTR, S_OK, 0, u"False"},
        {"a text that is no number", Text(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"too big for 16 bits", Int(40000), VT_I2, DISP_E_OVERFLOW, 0, nullptr},
        {"not a number to an integer", Real(std::nan("")), VT_I4, DISP_E_OVERFLOW, 0, nullptr},
        {"an unknown type", Int(1), VT_CY, DISP_E_BADVARTYPE, 0, nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT out;
        EXPECT_EQ(VariantChangeType(&out, &c.source, 0, c.type), c.expected);
        if (c.expected == S_OK) {
            EXPECT_EQ(out.vt, c.type);
            if (c.text) {
                EXPECT_EQ(TextOf(out), c.text);
            } else {
                // A second conversion to a real lets one comparison serve integers, reals and
                // booleans, with true read back as -1.
                VARIANT asReal;
                ASSERT_EQ(VariantChangeType(&asReal, &out, 0, VT_R8), S_OK);
                EXPECT_DOUBLE_EQ(asReal.dblVal, c.number);
            }
        }
        VariantClear(&out);
        // The source keeps its own string through the conversion, so it is cleared apart from the
        // result.
        VariantClear(&c.source);
    }
    // In place: the text goes once its number stands.
    VARIANT v = Text(u"12");
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 12);
}

} // namespace
