/*
 * Describes the two automation interfaces as data and turns that description into one type library
 * for the process. Two tables tie method pointers to dispatch ids, argument types and defaults;
 * KelKymarDescription adds the enumerations and classes, and KelKymarTypeLib builds the library
 * from the whole. The public type-info functions look up their interface in that library by IID
 * and cache the pointer. The work starts on first use, from a type-info function through InfoOf
 * down to the library, so callers need no set-up step. The pointers handed out carry no reference
 * for the caller, who must not release them.
 */
#include "app/documents/automation/KelKymarTypeLib.h"

#include "platform/ole/DispatchBinding.h"

namespace Kel {
namespace {

using namespace typelib;
using Doc = IKelKymarDocument;
using App = IKelKymarApplication;

// Ids 1 to 39 follow the order in which IKelKymarDocument declares its methods. Compiled clients
// may carry these numbers inside them, so a new method takes a new id and an old id keeps its
// meaning. The template argument names the method that answers the id, and a row's types must fit
// its C++ signature: PlayMacro takes a BSTR and fills a VARIANT_BOOL, hence In with VT_BSTR and
// Result with VT_BOOL.
Interface DocumentInterface()
{
    // In marks an argument the caller has to give, Optional one that may be left out together with
    // the value it then has, and Result the out-argument a script gets as the return value.
    // Optional arguments stand behind the required ones: GetRecordStartDate lists rec, then ut,
    // then its result. The C++ declarations have no defaults, so these rows are where they are
    // set: SetArithChanCalc with only its first three arguments means 4 decimal places, a scale
    // from 1.0 down to -1.0 and kSetCalcScaleOutput.
    return {u"IKelKymarDocument",
            Doc::iid,
            u"A recording document",
            {
                Property<&Doc::Application>(1, u"Application", VT_DISPATCH, u"The application object"),
                Property<&Doc::Parent>(2, u"Parent", VT_DISPATCH, u"The application object"),
                Property<&Doc::Name>(3, u"Name", VT_BSTR, u"The document's title"),
                Property<&Doc::FullName>(4, u"FullName", VT_BSTR, u"The document's path"),
                Property<&Doc::Path>(5, u"Path", VT_BSTR, u"The folder of the document's file"),
                Property<&Doc::Saved>(6, u"Saved", VT_BOOL, u"Whether the document has no unsaved changes"),
                Method<&Doc::Activate>(7, u"Activate", {}, INVOKE_FUNC, u"Brings the document's window to the front"),
                Method<&Doc::Close>(8, u"Close", {Optional(u"discardUnsavedDoc", VT_BOOL, DefaultBool(false))},
                                    INVOKE_FUNC, u"Closes the document"),
                Method<&Doc::Print>(9, u"Print", {Optional(u"suppressDialog", VT_BOOL, DefaultBool(false))},
                                    INVOKE_FUNC, u"Prints the document's recording window"),
                Method<&Doc::Save>(10, u"Save", {}, INVOKE_FUNC, u"Saves the document"),
                Method<&Doc::SaveAs>(11, u"SaveAs",
                                     {In(u"Path", VT_BSTR), Optional(u"saveSelection", VT_BOOL, DefaultBool(false)),
                                      Optional(u"saveAsFlags", VT_I4, DefaultInteger(kKDSNone))},
                                     INVOKE_FUNC, u"Saves the document or its selection under a path"),
                Method<&Doc::AppendComment>(12, u"AppendComment",
                                            {In(u"comment", VT_BSTR), Optional(u"channel", VT_I4, DefaultInteger(-1))},
                                            INVOKE_FUNC, u"Adds a comment at the end of the data"),
                Method<&Doc::PlayMacro>(13, u"PlayMacro", {In(u"macro", VT_BSTR), Result(VT_BOOL)}, INVOKE_FUNC,
                                        u"Plays a macro and waits until it has ended"),
                Method<&Doc::StartSampling>(14, u"StartSampling",
                                            {Optional(u"time", VT_R8, DefaultReal(0.0)),
                                             Optional(u"waitForSamplingEnd", VT_BOOL, DefaultBool(false))},
                                            INVOKE_FUNC, u"Starts sampling, for a time in seconds or until stopped"),
                Method<&Doc::StopSampling>(15, u"StopSampling", {}, INVOKE_FUNC, u"Stops sampling"),
                Method<&Doc::AddToDataPad>(16, u"AddToDataPad", {}, INVOKE_FUNC, u"Adds the selection to the Data Pad"),
                Property<&Doc::NumberOfRecords>(17, u"NumberOfRecords", VT_I4, u"The number of blocks"),
                Property<&Doc::NumberOfChannels>(18, u"NumberOfChannels", VT_I4, u"The number of channels"),
                Method<&Doc::GetRecordLength>(19, u"GetRecordLength", {In(u"record", VT_I4), Result(VT_I4)},
                                              INVOKE_FUNC, u"A block's length in samples"),
                Property<&Doc::SelectionStartRecord>(20, u"SelectionStartRecord", VT_I4),
                Property<&Doc::SelectionStartOffset>(21, u"SelectionStartOffset", VT_I4),
                Property<&Doc::SelectionEndRecord>(22, u"SelectionEndRecord", VT_I4),
                Property<&Doc::SelectionEndOffset>(23, u"SelectionEndOffset", VT_I4),
                Method<&Doc::SetSelectionRange>(24, u"SetSelectionRange",
                                                {In(u"startRecord", VT_I4), In(u"startRecordOffset", VT_I4),
                                                 In(u"endRecord", VT_I4), In(u"endRecordOffset", VT_I4)},
                                                INVOKE_FUNC, u"Selects a range of the data"),
                Method<&Doc::IsChannelSelected>(25, u"IsChannelSelected", {In(u"chan", VT_I4), Result(VT_BOOL)}),
                Method<&Doc::SelectChannel>(26, u"SelectChannel", {In(u"chan", VT_I4), In(u"select", VT_BOOL)},
                                            INVOKE_FUNC, u"Selects or deselects a channel; -1 for all channels"),
                Method<&Doc::ResetSelection>(27, u"ResetSelection", {}, INVOKE_FUNC, u"Selects nothing"),
                Method<&Doc::SelectRecord>(28, u"SelectRecord", {In(u"record", VT_I4)}, INVOKE_FUNC,
                                           u"Selects a whole block"),
                Method<&Doc::AppendFile>(29, u"AppendFile", {In(u"filePath", VT_BSTR)}, INVOKE_FUNC,
                                         u"Appends the data of a data file"),
                Method<&Doc::ImportMacros>(30, u"ImportMacros", {In(u"filePath", VT_BSTR)}, INVOKE_FUNC,
                                           u"Imports the macros of a settings file"),
                Method<&Doc::GetRecordStartDate>(31, u"GetRecordStartDate",
                                                 {In(u"rec", VT_I4), Optional(u"ut", VT_BOOL, DefaultBool(false)),
                                                  Result(VT_DATE)},
                                                 INVOKE_FUNC, u"The date and time a block started"),
                Method<&Doc::GetRecordSecsPerTick>(32, u"GetRecordSecsPerTick", {In(u"rec", VT_I4), Result(VT_R8)}),
                Method<&Doc::GetDataPadCurrentValue>(33, u"GetDataPadCurrentValue",
                                                     {In(u"col", VT_I4), Result(VT_VARIANT)}),
                Method<&Doc::GetDataPadColumnFuncName>(34, u"GetDataPadColumnFuncName",
                                                       {In(u"col", VT_I4), Result(VT_BSTR)}),
                Method<&Doc::GetDataPadColumnUnit>(35, u"GetDataPadColumnUnit", {In(u"col", VT_I4), Result(VT_BSTR)}),
                Method<&Doc::GetDataPadColumnChannel>(36, u"GetDataPadColumnChannel",
                                                      {In(u"col", VT_I4), Result(VT_I4)}),
                Method<&Doc::SetArithChanCalc>(37, u"SetArithChanCalc",
                                               {In(u"chan", VT_I4), In(u"arithExpressionIn", VT_BSTR),
                                                In(u"unitsNameIn", VT_BSTR),
                                                Optional(u"decimalPlaces", VT_I4, DefaultInteger(4)),
                                                Optional(u"scaleTop", VT_R8, DefaultReal(1.0)),
                                                Optional(u"scaleBottom", VT_R8, DefaultReal(-1.0)),
                                                Optional(u"chanCalcFlags", VT_I4, DefaultInteger(kSetCalcScaleOutput))},
                                               INVOKE_FUNC, u"Makes a channel an arithmetic calculation"),
                Method<&Doc::SetChannelName>(38, u"SetChannelName", {In(u"chan", VT_I4), In(u"nameIn", VT_BSTR)}),
                Method<&Doc::AddCommentAtSelection>(39, u"AddCommentAtSelection",
                                                    {In(u"comment", VT_BSTR), In(u"channel", VT_I4)}),
            }};
}

// These ids are counted apart from the document's, since a dispatch id has meaning only within its
// interface: 4 is ActiveDocument here and FullName on a document.
Interface ApplicationInterface()
{
    // Quit's argument is In and has to be given, unlike the optional one of the document's Close.
    // Busy is described by its VT_BOOL value, so a script reads the flag, not the S_OK or S_FALSE
    // the method returns beside it.
    return {u"IKelKymarApplication",
            App::iid,
            u"The application",
            {
                Property<&App::Name>(1, u"Name", VT_BSTR),
                Property<&App::FullName>(2, u"FullName", VT_BSTR, u"The path of the program file"),
                Property<&App::Parent>(3, u"Parent", VT_DISPATCH),
                Property<&App::ActiveDocument>(4, u"ActiveDocument", VT_DISPATCH),
                Property<&App::Application>(5, u"Application", VT_DISPATCH),
                Property<&App::Visible>(6, u"Visible", VT_BOOL),
                Method<&App::Quit>(7, u"Quit", {In(u"discardUnsavedDocs", VT_BOOL)}, INVOKE_FUNC,
                                   u"Closes the application"),
                Property<&App::Busy>(8, u"Busy", VT_BOOL, u"Whether a dialog is open"),
            }};
}

// Only fills in a description by value; no COM object exists until KelKymarTypeLib passes the
// result to CreateTypeLib.
Library KelKymarDescription()
{
    Library library;
    library.name = u"KelKymar";
    // Clients refer to the library by this id, so it has to stay the same for as long as they are
    // to find it.
    library.libid = kKelKymarTypeLibId;
    library.help = u"Kelvane Kymar 1.0 Type Library";
    library.interfaces = {ApplicationInterface(), DocumentInterface()};
    // The values are taken from the header's enumerators, so scripts and C++ code agree on them.
    // Both enums are based on int32_t and so fit the VT_I4 arguments in the tables.
    // kSetCalcAutoScale is the sign bit: a script sees it as -2147483648, and both flags together
    // as -1073741824.
    library.enumerations = {
        {u"KymarDocSaveAsOptions", {{u"kKDSNone", kKDSNone}, {u"kKDSUseLastSaveOptions", kKDSUseLastSaveOptions}}},
        {u"TSetChanCalcFlags",
         {{u"kSetCalcAutoScale", kSetCalcAutoScale}, {u"kSetCalcScaleOutput", kSetCalcScaleOutput}}},
    };
    // The iid at the end of each row is the interface a client gets for that class.
    // kDataFileClassId has no row here, although the class factory is registered under it as well.
    library.classes = {
        {u"Application", kApplicationClassId, u"Kelvane Kymar App Class", App::iid},
        {u"Document", kDocumentClassId, u"Kelvane Kymar Document Class", Doc::iid},
    };
    return library;
}

// Null when the library could not be made or does not know the iid. Otherwise the reference added
// by the lookup is given back at once, which works only because KelKymarTypeLib never releases its
// library.
ITypeInfo* InfoOf(REFIID iid)
{
    ITypeLib* library = KelKymarTypeLib();
    // Starts as null because a missing library skips the lookup, and this value is then what the
    // caller gets.
    ITypeInfo* info = nullptr;
    if (library && SUCCEEDED(library->GetTypeInfoOfGuid(iid, &info)))
        info->Release(); // the library holds it for the process
    return info;
}

} // namespace

// The static keeps the reference that CreateTypeLib hands over, so callers share one library and
// own no part of it.
ITypeLib* KelKymarTypeLib()
{
    // C++ runs this initializer once, even when several threads make the first call together. A
    // failure is kept as well: after a null result the description is not tried again.
    static ITypeLib* const library = [] {
        ITypeLib* made = nullptr;
        return SUCCEEDED(CreateTypeLib(KelKymarDescription(), &made)) ? made : nullptr;
    }();
    return library;
}

// DKymarDocumentWrapper hands this function to DispatchImpl as a template argument, so its
// signature has to match what that template expects.
ITypeInfo* KelKymarDocumentTypeInfo()
{
    // As a local static this is set on the first call, which in turn builds the library if needed,
    // so the order in which source files are initialized does not matter.
    static ITypeInfo* const info = InfoOf(IKelKymarDocument::iid);
    return info;
}

// Goes through the same library as the document's function, so either may be called first.
ITypeInfo* KelKymarApplicationTypeInfo()
{
    static ITypeInfo* const info = InfoOf(IKelKymarApplication::iid);
    return info;
}

} // namespace Kel
