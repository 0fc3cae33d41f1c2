// The Arithmetic calculation over the program's own pieces: a recording document of the
// documents layer with its recording in memory and its data object, the automation object that
// sets a channel's calculation, and the program's enumeration host that computes it.
#include <gtest/gtest.h>

#include <cmath>

#include "app/data/calcs/CalcEnumHosts.h"
#include "app/data/units/UnitConversion.h"
#include "app/data/units/UnitConvertInfo.h"
#include "app/documents/automation/DKymarDocumentWrapper.h"
#include "app/documents/datainfo/tests/DataInfoFixture.h"
#include "app/editing/actions/ChannelActions.h"
#include "calc/framework/CalcProtocol.h"
#include "framework/interfaces/CalcSettingsInterfaces.h"
#include "modules/arithmetic/ArithCalc.h"
#include "modules/arithmetic/ArithSettings.h"

namespace {

using namespace datainfo_test;

// 16-bit samples under the default count scale (10 V over 32000 counts), in volts: Ch1 a sine
// of amplitude 3 V (one period in 200 ticks), Ch2 a ramp of 0.1 V steps, Ch3 zero; 1000 ticks.
constexpr double kCountsPerVolt = 3200;

AllChanRef SineRecord()
{
    AllChanRef segment = NewSegment(3);
    segment->m_info.length = 1000;
    segment->m_info.flags = kRecordStart;
    segment->m_info.secsPerTick = 0.001;
    segment->m_info.startTime = TimeDate(1000, 0);
    for (size_t c = 0; c < 3; ++c) {
        std::vector<int16_t> samples(1000);
        for (uint32_t i = 0; i < 1000; ++i) {
            const double volts = c == 0 ? 3 * std::sin(2 * M_PI * i / 200.0) : c == 1 ? 0.1 * (i % 50) : 0;
            samples[i] = static_cast<int16_t>(std::lround(volts * kCountsPerVolt));
        }
        auto* rep = new BlockRep();
        rep->m_rawBlock = BlockOf(samples);
        rep->m_streamer = BlockStreamerRef(new BlockStreamer());
        segment->Slot(c) = BlockRepRef(rep);
        UnitConvertInfo volts;
        volts.SetUserUnits(BaseUnitsScaleInfo::kNoPrefixIndex, Kel::String(u"V"), false);
        UnitConvert::AssignInfo(segment->At(c)->m_rawUnits, volts);
    }
    return segment;
}

// The automation objects' manager: it knows the one document's automation face.
class OneDocumentManager final : public Kel::AutomationDocManager {
public:
    Kel::AutomationApplication* Application() override { return nullptr; }
    Kel::AutomationDocument* CreateNewDocument(uint32_t) override { return nullptr; }
    bool MatchTemplateByPath(const Kel::String&, uint32_t&) override { return false; }
    Kel::AutomationDocument* CreateDocument(const Kel::String&, uint32_t) override { return nullptr; }
    bool CloseDocumentOf(Kel::AutomationDocument&) override { return false; }
    Kel::AutomationDocument* FaceOf(DKymarDocument* document) override
    {
        return document ? &static_cast<DocDataInfo*>(document->GetDocDataInfo())->Automation() : nullptr;
    }
    void MarkAllDiscarded() override {}
    HRESULT ActiveDocumentAutomation(IDispatch**) override { return E_FAIL; }
};

// The settings dialog answered with OK over the expression "Ch1" and automatic scale.
HRESULT AutoScaledCh1(const CompositeCalc::ArithDialogArgs& args)
{
    args.working->expression = Kel::String(u"Ch1");
    args.working->autoScale = true;
    return S_OK;
}

class ArithmeticDocumentTest : public DataInfoTest {
protected:
    static void SetUpTestSuite()
    {
        DataInfoTest::SetUpTestSuite();
        static bool started = [] {
            // The program's enumeration host is among the class objects the fixture registered.
            Kel::COMPtr<IUnknown> host;
            EXPECT_EQ(GetObjectFactory()->GetClassObject(CalcEnumHostClassId(), IUnknown::iid, host.ClearForOutputVoid()),
                      S_OK);
            // What the module's export does once the program's class objects are there.
            CompositeCalc::StartArithmeticModule(nullptr);
            calcClass = new CompositeCalc::ParserAwareCalcClass();
            GetObjectFactory()->RegisterClassObject(calcClass);
            return true;
        }();
        (void)started;
    }

    static inline CompositeCalc::ParserAwareCalcClass* calcClass = nullptr;
};

class AutomatedDocumentTest : public ArithmeticDocumentTest {
protected:
    // Automation makes channel 3 computed from "(Ch1-Ch2)*0.5".
    void SetUp() override
    {
        ArithmeticDocumentTest::SetUp();
        document = DocumentWith({SineRecord()});
        // The document makes a calculation message an undoable action; this is the program's.
        services.nextAction = [this](TestAction& action) {
            const ActionRequest& request = services.requests.back();
            if (request.kind != ActionKind::ChannelCalc)
                return;
            auto message = Kel::Query<ISetChanCalcMsg>(request.object.get());
            Kel::COMPtr<IAction> real(new ChannelCalcAction(document.get(), message.get()));
            action.doStep = [real] {
                VARIANT_BOOL changed = VARIANT_FALSE;
                return real->Do(&changed);
            };
            action.undoStep = [real] {
                VARIANT_BOOL changed = VARIANT_FALSE;
                return real->Undo(&changed);
            };
        };
        wrapper = Kel::COMPtr<Kel::DKymarDocumentWrapper>(new Kel::DKymarDocumentWrapper(&manager));
        Info(*document).Automation().AttachWrapper(static_cast<Kel::IKelKymarDocument*>(wrapper.get()));
        SetCalculation(0);
    }
    void SetCalculation(uint32_t flags)
    {
        BSTR expression = SysAllocString(u"(Ch1-Ch2)*0.5");
        BSTR units = SysAllocString(u"V");
        EXPECT_EQ(wrapper->SetArithChanCalc(2, expression, units, 3, 10.0, -10.0,
                                            static_cast<Kel::TSetChanCalcFlags>(flags)),
                  S_OK);
        SysFreeString(expression);
        SysFreeString(units);
    }
    void TearDown() override
    {
        wrapper.Reset();
        document.reset();
        ArithmeticDocumentTest::TearDown();
    }

    OneDocumentManager manager;
    std::unique_ptr<DKymarDocument> document;
    Kel::COMPtr<Kel::DKymarDocumentWrapper> wrapper;
};

TEST_F(AutomatedDocumentTest, TheChannelAnswersItsCalculationsText)
{
    Kel::COMPtr<ICalculation> calculation;
    ASSERT_EQ(document->GetMemData()->GetChannelCalculation(2, calculation.ClearForOutput()), S_OK);
    auto channelCalc = Kel::Query<IChannelCalc3>(calculation.get());
    ASSERT_TRUE(channelCalc);
    Kel::COMPtr<IAutoKelString> text;
    ASSERT_EQ(channelCalc->GetCalcText(0, text.ClearForOutput()), S_OK);
    EXPECT_EQ(Kel::String(text.get()), Kel::String(u"=(Ch1-Ch2)*0.5"));
}

// The expression works on its sources in their units, and the computed channel reads back in
// its own: stored as they are, or as counts of the fixed scale that its conversion turns back.
TEST_F(AutomatedDocumentTest, TheChannelsValuesAreHalfTheDifferenceOfTheOtherTwoInVolts)
{
    KymarMemData* recording = document->GetMemData();
    for (uint32_t flags : {0u, CompositeCalc::kSetAllFixedScale}) {
        SetCalculation(flags);
        for (uint32_t tick : {0u, 17u, 49u, 50u, 333u, 999u}) {
            double volts[3] = {};
            for (int32_t c = 0; c < 3; ++c)
                ASSERT_EQ(recording->GetValueDouble(kAutomaticDataFlags | kFlagUnitsScaling, PackPosition(0, tick), c,
                                                    nullptr, &volts[c]),
                          S_OK);
            EXPECT_NEAR(volts[2], (volts[0] - volts[1]) * 0.5, 1e-4) << "flags " << flags << ", tick " << tick;
        }
    }
    double volts = 0;
    ASSERT_EQ(recording->GetValueDouble(kAutomaticDataFlags | kFlagUnitsScaling, PackPosition(0, 17), 2, nullptr,
                                        &volts),
              S_OK);
    EXPECT_NEAR(volts, (std::lround(3 * std::sin(2 * M_PI * 17 / 200.0) * kCountsPerVolt) / kCountsPerVolt - 1.7) * 0.5,
                1e-4);
}

// The range of the sine in volts, widened by a tenth of its span at each end.
TEST_F(ArithmeticDocumentTest, OkWithAutomaticScaleTakesTheRangeOfTheSelectedData)
{
    auto document = DocumentWith({SineRecord()});
    Kel::COMPtr<COMKymarSelection> selection;
    selection.Attach(COMKymarSelection::Create());
    selection->SetRange(PackPosition(0, 0), PackPosition(0, 1000));
    ASSERT_EQ(Auto(*document)->SetSelection(static_cast<IAutoKymarSelection*>(selection.get())), S_OK);
    const auto previous = CompositeCalc::SetArithDialogRunner(&AutoScaledCh1);
    Kel::COMPtr<IPersistObject> edited;
    EXPECT_EQ(CompositeCalc::ChannelCalc::EditSettings(*calcClass, nullptr, Auto(*document), nullptr, 2, nullptr,
                                                       edited.ClearForOutput()),
              S_OK);
    CompositeCalc::SetArithDialogRunner(previous);
    ASSERT_TRUE(edited);
    const auto& settings = *static_cast<CompositeCalc::Settings*>(edited.get());
    EXPECT_NEAR(settings.scaleTop, 3.6, 0.01);
    EXPECT_NEAR(settings.scaleBottom, -3.6, 0.01);
}

} // namespace
