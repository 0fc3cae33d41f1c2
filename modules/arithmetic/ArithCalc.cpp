/*
 * Implements a channel calculated from a text expression over other channels, and starts the
 * module that offers it. EditSettings lets a dialog change a copy of the settings; SetSettings
 * then parses the expression, hands its sources, scaling and text to the enumerator host, and
 * tells the recording that the channel's calculation changed. StartArithmeticModule has to create
 * the texts and enumerator classes before it registers the class objects with the factory. The
 * descriptor, the dialog runner and the module object are function-local statics shared by the
 * whole module.
 */
#include "modules/arithmetic/ArithCalc.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "app/data/units/UnitsInterfaces.h"
#include "app/documents/datainfo/AutoKymarDoc.h"
#include "base/files/UnitsScaleInfo.h"
#include "calc/composite/CompositeCalcEnum.h"
#include "calc/enums/ArithEnums.h"
#include "calc/events/EventClasses.h"
#include "calc/filters/FilterClasses.h"
#include "calc/integral/IntegralClasses.h"
#include "calc/shift/ShiftClasses.h"
#include "calc/framework/CalcProtocol.h"
#include "calc/parser/CalcParser.h"
#include "calc/parser/ParserTexts.h"
#include "calc/parser/SymbolTable.h"
#include "calc/peaks/PeakCycEnum.h"
#include "framework/appinterfaces/Application.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/QuonClassObject.h"
#include "modules/arithmetic/FancyDlg.h"
#include "platform/resource/Resource.h"

namespace CompositeCalc {

namespace {

constexpr GUID kArithmeticFamily = MakeGuid("C3397303-5AAD-11D3-AB07-00A0CC40B4CE");
constexpr GUID kCompositeFamily = MakeGuid("88736FEF-F85F-4B09-862A-B4E59B348DE4");
constexpr int32_t kCalculationChanged = 0x40000002;
// Request flags of a channel's own recorded data.
constexpr int32_t kRecordedDataLowByte = 1;
constexpr int32_t kFromCalculationBit = 0x40000000;

const resource::StringResource kModuleTexts[] = {
    {kIdsArithmeticName, u"Arithmetic"},
    {kIdsArithmeticDescription, u"Arithmetic Channel Calculation"},
    {kIdsUnits, u"units"},
    {kIdsOutOfMemory, u"Out of Memory"},
    {kIdsPeakCacheOutOfMemory, u"KYMAR has run out of memory. Cyclic Measurements is unable to continue."},
};

void RegisterModuleTexts()
{
    // The static initialiser runs once however often this is called, so each caller may ask for
    // the texts without checking whether they are loaded.
    static const bool registered = [] {
        CalcParser::RegisterParserTexts();
        resource::AddStringTable(CalcParser::ParserTextModule(), LANG_NEUTRAL, kModuleTexts);
        return true;
    }();
    (void)registered;
}

// Registering first makes a text available even when the descriptor is asked for before the module
// starts.
Kel::String ModuleText(UINT id)
{
    RegisterModuleTexts();
    return Kel::String(CalcParser::ParserTextModule(), id, false);
}

ArithDialogRunner& DialogRunner()
{
    static ArithDialogRunner runner = nullptr;
    return runner;
}

// Holds null until StartArithmeticModule fills it, so ArithmeticModule can return null before
// then.
std::unique_ptr<TModule>& ModuleHolder()
{
    static std::unique_ptr<TModule> module;
    return module;
}

} // namespace

CalcDescriptor& ArithmeticDescriptor()
{
    // Both strings are static and declared before the descriptor, so the c_str() pointers given to
    // it stay valid after the call. Assigning to either string later could invalidate them.
    static Kel::String name;
    static Kel::String description;
    static CalcDescriptor descriptor = [] {
        name = ModuleText(kIdsArithmeticName);
        description = ModuleText(kIdsArithmeticDescription);
        // Without its settings dialog (until the module starts) the calculation is set by automation only.
        return CalcDescriptor{name.c_str(), description.c_str(), kCalcClassWithoutDialog, &kArithmeticFamily, 0, 1,
                              0, 0};
    }();
    return descriptor;
}

TQuonId CompositeEnumClassId()
{
    static TQuonId id = 0;
    return CachedClassId(&kCompositeFamily, 0, id);
}

std::vector<CalcEnumSourceInfo> CollectSources(const CalcParser::SymbolList& symbols, int32_t channel)
{
    std::vector<CalcEnumSourceInfo> sources;
    for (const CalcParser::Symbol& symbol : symbols) {
        if (symbol->type != CalcParser::kChannel && symbol->type != CalcParser::kSource)
            continue;
        // A source mentioned several times is listed once; later mentions are skipped by their
        // mark.
        if (symbol->useMark == CalcParser::kRepeatedUse)
            continue;
        CalcParser::SourceInfo info;
        // A symbol that cannot describe its source is left out without failing the whole list.
        if (FAILED(symbol->GetSourceInfo(&info)))
            continue;
        // A mention of the calculated channel itself must not read the calculation's own result.
        // The low byte becomes 1 and the calculation bit is cleared, while the other bits stay:
        // 0x40000203 turns into 0x00000201.
        if (info.channel == channel)
            info.requestFlags = ((info.requestFlags & ~0xFF) | kRecordedDataLowByte) & ~kFromCalculationBit;
        sources.push_back({info.channel, info.requestFlags});
    }
    return sources;
}

// ---- the calculation ----------------------------------------------------------------------

ChannelCalc::ChannelCalc(CalcClassBase& classObject, IUnknown* context, int32_t channel)
    : ChannelCalcBase(classObject, context, channel), m_settings(new Settings())
{
}

// Gives back the reference that came with the new Settings in the constructor.
ChannelCalc::~ChannelCalc() { m_settings->Release(); }

HRESULT ChannelCalc::GetUnitsConversion(int32_t, int32_t, IUnknown** conversion, VARIANT_BOOL* flag)
{
    // The flag is filled in before the pointer check, so a caller gets it even when the call
    // returns E_POINTER.
    if (flag)
        *flag = -1;
    if (!conversion)
        return E_POINTER;
    *conversion = nullptr;
    // The conversion is built on first request from the current scaling and unit name, then kept.
    // Each caller gets a reference of its own besides the one held here, and has to release it.
    if (!m_unitsConversion) {
        IKymarSetCalcData* context = Context();
        if (!context)
            return E_FAIL;
        const BaseUnitsScaleInfo base(m_scaling.scale, m_scaling.offset, m_scaling.maximum, m_scaling.minimum,
                                      m_scaling.decimalPlaces, m_scaling.prefixIndex, m_scaling.inverted,
                                      m_settings->unit.name);
        Kel::COMPtr<IUnitsConversion> made;
        const HRESULT hr =
            context->CreateUnitsConversion(&base, m_settings->unit.name.Interface(), nullptr, nullptr,
                                           made.ClearForOutput());
        if (FAILED(hr) || !made)
            return FAILED(hr) ? hr : E_FAIL;
        m_unitsConversion = Kel::COMPtr<IUnknown>(static_cast<IUnknown*>(made.get()));
        *conversion = m_unitsConversion.get();
        (*conversion)->AddRef();
        // Passes on the success code of the creation, which need not be S_OK; later calls answer
        // S_OK from the kept object.
        return hr;
    }
    *conversion = m_unitsConversion.get();
    (*conversion)->AddRef();
    return S_OK;
}

HRESULT ChannelCalc::SetSettings(IPersistObject* given, VARIANT_BOOL force)
{
    return Kel::GuardedCall([&] {
        Settings* settings = AsSettings(given);
        if (!settings)
            return E_INVALIDARG;
        // Equal settings stop here with S_FALSE before the host is touched. With force they are
        // applied again, and the enumerator class is set as well.
        if (!force && *settings == *m_settings)
            return S_FALSE;
        ICalcEnumHost* host = Host();
        if (!host)
            return E_FAIL;
        Kel::COMPtr<IAutoKelString> previous;
        host->GetParams(previous.ClearForOutput());
        if (force)
            SetEnumClass(CompositeEnumClassId());
        CalcParser::SymbolList symbols;
        CalcParser::ParseTextOrReport(settings->expression, symbols);
        const std::vector<CalcEnumSourceInfo> sources = CollectSources(symbols, Channel());
        double pair[2] = {1.0, 0.0};
        // Stays null unless the scale is fixed, and in that form tells the host that there is no
        // scaling pair.
        const double* scaling = nullptr;
        if (settings->fixedScale) {
            const CalcUnitsInfo units{static_cast<int32_t>(settings->unit.flags),
                                      static_cast<int32_t>(settings->unit.prefixIndex)};
            SetFixedScale(settings->scaleTop, settings->scaleBottom, settings->decimalPlaces, &units, pair, false);
            scaling = pair;
        } else {
            // The kept conversion was made from the old scaling, so it is dropped and
            // GetUnitsConversion builds a new one when next asked.
            m_unitsConversion.Reset();
            m_scaling.scale = 1.0;
            m_scaling.offset = 0.0;
            // Infinite limits leave the range open: no finite value falls outside it.
            m_scaling.maximum = std::numeric_limits<float>::infinity();
            m_scaling.minimum = -std::numeric_limits<float>::infinity();
            m_scaling.prefixIndex = kPlainUnitPrefix;
            m_scaling.decimalPlaces = settings->decimalPlaces;
            m_scaling.inverted = 0;
        }
        host->SetSources(static_cast<int32_t>(sources.size()), sources.data(), scaling);
        int32_t changes = 0;
        host->SetParams(settings->expression.Interface(), &changes);
        *m_settings = *settings;
        // The new settings were copied into the calculation's own object, so the caller's object
        // is not held on to. The host and that copy already have the new values if this returns
        // E_FAIL.
        IKymarSetCalcData* context = Context();
        if (!context)
            return E_FAIL;
        Kel::COMPtr<IOffLineData> offLine;
        QueryInterface(IOffLineData::iid, offLine.ClearForOutputVoid());
        return context->SetChannelCalculation(Channel(), kCalculationChanged, offLine.get());
    });
}

HRESULT ChannelCalc::GetSettings(IPersistObject** settings)
{
    if (!settings)
        return E_POINTER;
    *settings = nullptr;
    // The caller gets a copy with its own reference; changes to it reach the calculation only
    // through SetSettings.
    return Kel::GuardedCall([&] {
        *settings = new Settings(*m_settings);
        return S_OK;
    });
}

HRESULT ChannelCalc::GetCapabilities(int32_t* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = kArithmeticCapabilities;
    return S_OK;
}

HRESULT ChannelCalc::GetOption(int32_t, int32_t* value)
{
    // The value is cleared although no option is supported, so a caller that ignores the result
    // still reads 0.
    if (value)
        *value = 0;
    return E_NOTIMPL;
}

HRESULT ChannelCalc::GetCalcText(int32_t, IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return Kel::GuardedCall([&] {
        // The text is shown like a formula: the expression A+B comes out as =A+B.
        Kel::String shown(u"=");
        shown += m_settings->expression;
        return ShareCalcText(shown, text);
    });
}

HRESULT ChannelCalc::Detach(int32_t) { return S_OK; }

HRESULT ChannelCalc::EditSettings(CalcClassBase&, IUnknown* application, IUnknown* recording, IUnknown*,
                                  int32_t channel, IPersistObject* current, IPersistObject** edited)
{
    if (!edited)
        return E_POINTER;
    *edited = nullptr;
    // The runner is the switch for editing: while it is null, nothing is created and the caller
    // gets E_NOTIMPL.
    const ArithDialogRunner runner = DialogRunner();
    if (!runner)
        return E_NOTIMPL;
    // The dialog works on a copy, so cancelling leaves the current settings untouched. If the
    // object given is not of this calculation's type, editing starts from default settings. Attach
    // takes over the reference from new.
    Kel::COMPtr<Settings> working;
    if (Settings* given = AsSettings(current))
        working.Attach(new Settings(*given));
    else
        working.Attach(new Settings());
    HWND owner = nullptr;
    if (auto app = Kel::Query<IQuonApplication>(application))
        app->GetMainWindow(&owner);
    // The recording may offer its data directly; otherwise it is asked for as a document. If
    // neither works, the dialog gets a null data pointer.
    auto data = Kel::Query<IKymarData2>(recording);
    if (!data)
        if (auto document = Kel::Query<IAutoKymarDoc>(recording))
            document->GetMemData(data.ClearForOutput());
    // The arguments are matched by position, so this list has to keep the field order of
    // ArithDialogArgs. The pointers are lent for the length of the call; the smart pointers here
    // keep the settings and data alive.
    const HRESULT shown =
        runner({owner, channel, recording, working.get(), data.get(), ArithmeticModule(), application});
    // Failures go back unchanged, and any success other than S_OK counts as cancelled. In both
    // cases edited stays null.
    if (shown != S_OK)
        return FAILED(shown) ? shown : S_FALSE;
    // Automatic scaling takes the calculated minimum and maximum over the selection as the new
    // scale limits. Without a selection, or with any result but S_OK, the limits left by the
    // dialog remain and the edit still succeeds.
    if (working->autoScale) {
        CalcParser::SymbolList symbols;
        CalcParser::ParseTextOrReport(working->expression, symbols);
        const std::vector<CalcEnumSourceInfo> sources = CollectSources(symbols, channel);
        Kel::COMPtr<IAutoKymarSelection> selection;
        if (auto document = Kel::Query<IAutoKymarDoc>(recording))
            document->GetSelection(selection.ClearForOutput());
        float minimum = 0, maximum = 0;
        if (selection &&
            ComputeCalcRangeForSelection(application, CompositeEnumClassId(), working->expression.Interface(), channel,
                                         recording, selection.get(), static_cast<int32_t>(sources.size()),
                                         sources.data(), false, &minimum, &maximum, false) == S_OK) {
            working->scaleTop = maximum;
            working->scaleBottom = minimum;
        }
    }
    *edited = working.Detach();
    return S_OK;
}

ArithDialogRunner SetArithDialogRunner(ArithDialogRunner runner)
{
    // The descriptor's flag and the runner have to change together, otherwise the class would
    // offer a dialog it lacks or hide one it has. The flag is replaced as a whole, so any other
    // bit put there would be lost.
    ArithmeticDescriptor().flags = runner ? 0 : kCalcClassWithoutDialog;
    return std::exchange(DialogRunner(), runner);
}

// ---- the module ---------------------------------------------------------------------------

ParserAwareCalcClass::ParserAwareCalcClass() : CalcClassRefCounted<ChannelCalc>(ArithmeticDescriptor()) {}

ParserAwareCalcClass::~ParserAwareCalcClass()
{
    // The symbol table and filter classes outlive single calculations, so they are cleaned up
    // here, with the class; stopping the filters is the counterpart of StartFilterClasses.
    CalcParser::ClearSymbolTable();
    CalcEnumFilter::StopFilterClasses();
}

TModule* ArithmeticModule() { return ModuleHolder().get(); }

void StartArithmeticModule(IObjectFactory* factory)
{
    RegisterModuleTexts();
    ArithmeticDescriptor();
    // The enumerator classes of the module's files, each linked into the class-object list.
    ArithEnums::ArithEnumClasses();
    CalcEnums::CompositeCalcEnumClass();
    CalcEnumFilter::StartFilterClasses();
    CalcEnumIntegral::IntegralClassObjects();
    CalcEnumShift::ShiftClassObjects();
    EventEnums::EventClassObjects();
    PeakCycEnum::PeakClassObjects();
    // A repeated start keeps the existing module, so pointers already handed out by
    // ArithmeticModule remain valid.
    if (!ModuleHolder())
        ModuleHolder() = std::make_unique<TModule>(u"Arithmetic");
    RegisterArithmeticDialogs(ModuleHolder().get());
    SetArithDialogRunner(&RunFancyDlg);
    // Without a factory the texts, classes, module and dialog are still set up; only the
    // registration is left out.
    if (!factory)
        return;
    RegisterModuleClassObjects(factory);
    // The new object starts with a reference held by this function, which keeps it alive during
    // registration and is given up afterwards.
    auto* made = new ParserAwareCalcClass();
    factory->RegisterClassObject(made);
    // The framework holds the class from here on.
    made->Release();
}

} // namespace CompositeCalc
