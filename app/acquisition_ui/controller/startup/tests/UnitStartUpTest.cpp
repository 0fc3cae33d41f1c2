// The start-up of the units: whether the program scans at all, the scan passes under the
// hardware claim, what the user is asked when no unit can be used and what each answer does,
// and the unit class object with the unit new documents start on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/acquisition_ui/controller/startup/MutexHolder.h"
#include "app/acquisition_ui/controller/startup/StartupTexts.h"
#include "app/acquisition_ui/controller/startup/UnitStartUp.h"
#include "app/acquisition_ui/proxy/DravexClass.h"
#include "app/acquisition_ui/testing/FakeUnitGlobal.h"
#include "app/shell/QuonApplication.h"
#include "base/errors/Errors.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/QuonClassObject.h"
#include "framework/quon/registrar/SettingsRegistrar.h"
#include "framework/quon/server/testing/FrameworkServices.h"
#include "hardware/driver/links/ConnectionError.h"
#include "hardware/driver/protocol/TorvelError.h"
#include "hardware/driver/testing/CaughtBootLog.h"
#include "platform/testing/ChildProcess.h"
#include "platform/testing/ScopedEnv.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace Kymar;
using acquisition_testing::FakeUnitGlobal;
using acquisition_testing::FakeUnitTable;

class Framework final : public quon_test::FrameworkServices {};

void UseFramework()
{
    // The static's initialiser runs once per process, so the tests share one framework object,
    // which is not deleted between them.
    static const bool installed = [] {
        UseFrameworkObject(new Framework);
        Quon::SRKeyFactory();
        RegisterModuleClassObjects(GetObjectFactory());
        return true;
    }();
    (void)installed;
}

// The unit layer: each pass's scan runs the next action (finding units, or throwing).
class FakeDriver final : public StartUpDriver {
public:
    bool AnalysisModeAsked() override { return analysis; }
    void ScanForUnits(TWindow*, TSplashWindow*) override
    {
        ++scans;
        // With no action queued a scan changes nothing: UnitCount keeps reporting the number an
        // earlier pass left in found.
        if (passes.empty())
            return;
        // The action leaves the queue before it runs, because it may throw; left at the front, it
        // would fail again in the next pass.
        auto action = std::move(passes.front());
        passes.pop_front();
        action();
    }
    int32_t UnitCount() override { return found; }
    int32_t ScsiAdapterCount() override { return adapters; }
    void ResetScsiAdapter(int32_t index) override { resets.push_back(index); }

    bool analysis = false;
    std::deque<std::function<void()>> passes;
    int32_t found = 0;
    int scans = 0;
    int32_t adapters = 0;
    std::vector<int32_t> resets;
};

// The application's notification interface: what it was offered, and its listener's answer.
class FakeListeners final : public ISubject {
public:
    HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
    // The count is not tracked: FakeSite's unique_ptr owns the object, and Release must not delete
    // it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT NotifyObservers(TQuonId id, void* data) override
    {
        auto* box = static_cast<MessageBoxEventData*>(data);
        // Recorded before the answer is overwritten, so that answerGiven shows the preset the
        // start-up offered.
        offers.push_back({id, Kel::String(box->caption), Kel::String(box->text), box->boxId, *box->result});
        *box->result = answer;
        *box->handled = result;
        return S_OK;
    }
    HRESULT AttachObserver(IObserver*) override { return S_OK; }
    HRESULT DetachObserver(IObserver*) override { return S_OK; }
    HRESULT RegisterEvent(IObserver*, TQuonId, ULONG) override { return S_OK; }

    struct Offer {
        TQuonId id;
        Kel::String caption;
        Kel::String message;
        TQuonId boxId;
        LONG answerGiven;
    };
    std::vector<Offer> offers;
    LONG answer = 101;
    // Written to the event's handled field. Zero leaves the question to the dialog; a negative
    // value claims it for the listener.
    LONG result = 0;
};

// Supplies neither a main window nor a splash, so these tests also run the start-up's paths for
// null windows.
class FakeSite final : public StartUpSite {
public:
    StartUpDriver& Driver() override { return driver; }
    ISettingsRegistrar* Registrar() override { return registrar.get(); }
    TWindow* MainWindow() override { return nullptr; }
    TSplashWindow* Splash() override { return nullptr; }
    bool IsApplicationVisible() override { return visible; }
    ISubject* Notifications() override { return listeners.get(); }
    Kel::String HardwareClaimName() override { return claimName; }

    FakeDriver driver;
    Kel::COMPtr<ISettingsRegistrar> registrar;
    bool visible = true;
    // Null until a test sets it, which makes the start-up go straight to the dialog runner.
    std::unique_ptr<FakeListeners> listeners;
    Kel::String claimName;
};

struct Asked {
    Kel::String message;
    bool flag;
};

// Replaces the dialogs with recording lambdas and gives each test its own claim name. The runners,
// claim, class object and owner state are process-wide, so TearDown has to put them back for the
// next test.
class UnitStartUpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFramework();
        ASSERT_TRUE(m_runtime.Made());
        ASSERT_EQ(Quon::CreateSettingsRegistrar(nullptr, ISettingsRegistrar::iid, site.registrar.ClearForOutputVoid()),
                  S_OK);
        // Without this value StartUpAcquisition returns before any scan, and the tests of the scan
        // passes would check nothing.
        EnableSampling(site.registrar.get());
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The process id and the test's name keep claims of tests running side by side apart; the
        // name is cut to 40 characters to bound the length.
        m_claimName = "StartUpClaim" + std::to_string(::getpid()) + test.substr(0, 40);
        site.claimName = Kel::String(std::u16string_view(std::u16string(m_claimName.begin(), m_claimName.end())));
        m_previousConnect = SetConnectDialogRunner([this](TWindow*, const Kel::String& message, bool flag) {
            asked.push_back({message, flag});
            // An unplanned question gets kAnswerContinue, so a test that queues too few answers
            // fails on its expectations rather than looping.
            if (answers.empty())
                return int(kAnswerContinue);
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
        m_previousSelect = SetSelectTVDialogRunner([this](TWindow*, int32_t& index) {
            // The preset is noted before the test's choice replaces it.
            chooserPresets.push_back(index);
            index = chosen;
            return 1;
        });
    }
    void TearDown() override
    {
        // A claim left over would make the hardware count as held in whatever asks for the same
        // name next.
        ReleaseHardwareClaim();
        ReleaseDravexClass();
        SetHardwareOwnerState(Kel::String(), false);
        SetConnectDialogRunner(m_previousConnect);
        SetSelectTVDialogRunner(m_previousSelect);
    }

    // The units the scan finds from the given pass on.
    void UnitsFound(int count)
    {
        // Grows the table only as far as needed, so a repeated call with the same count just
        // queues another pass.
        while (table.units.size() < size_t(count)) {
            m_units.push_back(std::make_unique<FakeUnitGlobal>(4, 0));
            // The table holds plain pointers; m_units owns the units.
            table.units.push_back(m_units.back().get());
        }
        // The count takes effect when the scan runs, not now. Until then UnitCount stays as it
        // was, so a start-up that skips the scan sees no new units.
        site.driver.passes.push_back([this, count] { site.driver.found = count; });
    }

    std::unique_ptr<ChildProcess> ClaimInAnotherProgram(const std::string& owner)
    {
        auto holder = std::make_unique<ChildProcess>(KYMAR_CLAIM_HOLDER, std::vector<std::string>{m_claimName, owner});
        std::string line;
        // Waits for the child's line, which it prints after taking the claim, so the test cannot
        // run ahead of it.
        EXPECT_TRUE(holder->ReadLine(line));
        EXPECT_EQ(line, "held");
        return holder;
    }

    // The system's name of the claim's shared block (the platform's naming of shared blocks).
    std::string BlockObjectName() const { return "/kymar." + std::to_string(::getuid()) + "." + m_claimName + "_SharedMem"; }

    // Takes the claim with a temporary holder that gives it back at the end of the expression. A
    // claim held by this same process counts as taken too.
    bool ClaimFree() const { return !Kel::MutexHolder(site.claimName, Kel::String()).IsShared(); }

    bool Logged(std::u16string_view text) const
    {
        for (const std::u16string& line : bootLog.Texts())
            if (line == text)
                return true;
        return false;
    }

    FakeSite site;
    FakeUnitTable table;
    BootLogCatcher bootLog;
    std::vector<Asked> asked;
    std::deque<int> answers;
    std::vector<int32_t> chooserPresets;
    int32_t chosen = 0;

private:
    TempFolder m_runtime{"kymar-startup"};
    // Must come after m_runtime, whose path its initialiser reads.
    ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime.Path().string()};
    std::string m_claimName;
    std::vector<std::unique_ptr<FakeUnitGlobal>> m_units;
    ConnectDialogRunner m_previousConnect;
    SelectTVDialogRunner m_previousSelect;
};

TEST_F(UnitStartUpTest, WithoutEnableSamplingThereIsNoScanAndNoClaim)
{
    // Removes the value SetUp stored, while the unit queued next would be found if a scan ran
    // after all.
    site.registrar->Clear();
    UnitsFound(1);
    EXPECT_TRUE(StartUpAcquisition(1, site));
    EXPECT_EQ(site.driver.scans, 0);
    EXPECT_FALSE(HoldsHardware());
    EXPECT_TRUE(ClaimFree());
    EXPECT_TRUE(asked.empty());
    // Starts at -1, so that a call that left the output untouched would not pass for a count of
    // zero.
    int32_t count = -1;
    GetDravexClassInstance()->GetUnitCount(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(NewDocumentUnitIndex(), -1);
}

TEST_F(UnitStartUpTest, AFoundUnitIsClaimedUntilReleasedAndNewDocumentsStartOnIt)
{
    UnitsFound(1);
    EXPECT_TRUE(StartUpAcquisition(1, site));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(HoldsHardware());
    EXPECT_FALSE(ClaimFree()) << "another program finds the hardware taken";
    // The temporary holder passes an empty name and must still read the one the start-up
    // published.
    EXPECT_EQ(Kel::MutexHolder(site.claimName, Kel::String()).OwnerName().View(), u"Kymar");
    int32_t count = -1;
    GetDravexClassInstance()->GetUnitCount(&count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(NewDocumentUnitIndex(), 0);
    EXPECT_TRUE(Logged(u"SplashText: Scanning for Dravexs"));
    ReleaseHardwareClaim();
    EXPECT_TRUE(ClaimFree());
}

TEST_F(UnitStartUpTest, AnotherProgramHoldingTheClaimIsNamedAndTheProgramRunsWithoutHardware)
{
    struct Case {
        std::string owner;
        Kel::String message;
    };
    std::u16string named(StartupText(StartupTextIds::kHeldByOwner).View());
    // Fills both marks with the same owner, as the start-up does: one name stands in "%1 is using"
    // and in "Close %2".
    named.replace(named.find(u"%1"), 2, u"Kymar");
    named.replace(named.find(u"%2"), 2, u"Kymar");
    const Case cases[] = {{"Kymar", Kel::String(std::u16string_view(named))},
                          {"", StartupText(StartupTextIds::kUnknownOwner)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        asked.clear();
        auto holder = ClaimInAnotherProgram(c.owner);
        // The queued pass survives the first start, which does not scan, and is used by the second
        // one after the holder is gone.
        UnitsFound(1);
        answers = {kAnswerContinue};
        EXPECT_TRUE(StartUpAcquisition(1, site));
        EXPECT_EQ(site.driver.scans, 0) << "the hardware of another program is not scanned";
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].message.View(), c.message.View());
        EXPECT_TRUE(asked[0].flag);
        EXPECT_FALSE(HoldsHardware());
        EXPECT_TRUE(Logged(u"Starting kymar in analysis mode."));
        int32_t flags = 0, count = -1;
        Kel::COMPtr<IAutoKelString> owner;
        GetDravexClassInstance()->GetHardwareState(0, &flags, &count, owner.ClearForOutput());
        // The flag marks hardware held by another program; it is back to 0 once this program has
        // the claim.
        EXPECT_EQ(static_cast<uint32_t>(flags), 0x80000000u);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(Kel::String(owner.get()).View(), std::u16string(c.owner.begin(), c.owner.end()));

        // A killed holder leaves nothing behind: the next start takes the hardware.
        holder->Kill();
        // Waits for the process to be really gone; the kill request alone does not mean that its
        // lock has been released.
        holder->Wait();
        EXPECT_TRUE(StartUpAcquisition(1, site));
        EXPECT_TRUE(HoldsHardware());
        GetDravexClassInstance()->GetHardwareState(0, &flags, &count, owner.ClearForOutput());
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(count, 1);
        ReleaseHardwareClaim();
        site.driver.scans = 0;
        // The next case expects a unit count of 0 while the hardware is held, and a leftover 1
        // would be passed on to the class object.
        site.driver.found = 0;
    }
}

TEST_F(UnitStartUpTest, ABlockNameHeldByAnotherKindOfObjectGivesTheUnknownOwnerText)
{
    // O_EXCL makes the test fail at once if an object of that name exists already, instead of
    // writing into it.
    const int planted = ::shm_open(BlockObjectName().c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(planted, 0);
    // Begins with the bytes of "Kymar" in little-endian UTF-16, so a reader that took the foreign
    // bytes for a block would show a plausible name instead of the unknown-owner text.
    static const char kForeign[] = "K\0y\0m\0a\0r\0 not a block";
    ASSERT_EQ(::write(planted, kForeign, sizeof kForeign), ssize_t(sizeof kForeign));
    // The lock and the block are separate, so the child still reports "held" although the block's
    // name is occupied.
    auto holder = ClaimInAnotherProgram("Kymar");
    answers = {kAnswerContinue};
    EXPECT_TRUE(StartUpAcquisition(1, site));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message.View(), StartupText(StartupTextIds::kUnknownOwner).View());
    int32_t flags = 0;
    GetDravexClassInstance()->GetHardwareState(0, &flags, nullptr, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(flags), 0x80000000u);
    ::close(planted);
    ::shm_unlink(BlockObjectName().c_str());
}

TEST_F(UnitStartUpTest, TwoFilesAndNoUnitGoToAnalysisModeWithoutAsking)
{
    // No pass is queued, so the scan finds nothing; the argument count of 2 then ends the start-up
    // before any question, with the claim released.
    EXPECT_TRUE(StartUpAcquisition(2, site));
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(HoldsHardware());
    EXPECT_TRUE(ClaimFree());

    // With one file the user is asked, and the claim is given up meanwhile.
    site.driver.passes.push_back([this] { EXPECT_FALSE(ClaimFree()); });
    EXPECT_TRUE(StartUpAcquisition(1, site));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message.View(), StartupText(StartupTextIds::kNotRecognised).View());
    EXPECT_TRUE(asked[0].flag);
    EXPECT_TRUE(ClaimFree());
}

TEST_F(UnitStartUpTest, ResettingScsiResetsEveryAdapterAndTheNextFailureSaysTheUnitCannotBeDetected)
{
    // Both answers lead to the same reset branch, so each has to give the same resets and texts.
    for (const int reset : {int(kAnswerResetScsi), int(kAnswerScanAgain)}) {
        SCOPED_TRACE(reset);
        asked.clear();
        site.driver.resets.clear();
        site.driver.scans = 0;
        site.driver.adapters = 2;
        // The first answer resets and starts a second pass; the second one ends the loop, which
        // gives two scans and two questions.
        answers = {reset, kAnswerContinue};
        EXPECT_TRUE(StartUpAcquisition(1, site));
        EXPECT_EQ(site.driver.resets, (std::vector<int32_t>{0, 1}));
        EXPECT_EQ(site.driver.scans, 2);
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].message.View(), StartupText(StartupTextIds::kNotRecognised).View());
        EXPECT_EQ(asked[1].message.View(), StartupText(StartupTextIds::kNotDetected).View());
        EXPECT_TRUE(Logged(u"SplashText: Resetting SCSI"));
    }
    // Any other answer scans again without a reset.
    site.driver.resets.clear();
    // 7 is no ConnectAnswer and takes the default branch; the analysis answer after it ends the
    // loop.
    answers = {7, kAnswerAnalysis};
    EXPECT_TRUE(StartUpAcquisition(1, site));
    EXPECT_TRUE(site.driver.resets.empty());
}

TEST_F(UnitStartUpTest, QuittingEndsTheStartUp)
{
    answers = {kAnswerQuit};
    EXPECT_FALSE(StartUpAcquisition(1, site));
    EXPECT_TRUE(Logged(u"SplashText: Exiting KYMAR for Windows"));
    EXPECT_FALSE(HoldsHardware());
}

TEST_F(UnitStartUpTest, AListenerThatAnswersTakesTheDialogsPlace)
{
    site.listeners = std::make_unique<FakeListeners>();
    site.listeners->answer = kAnswerAnalysis;
    // A negative result tells the start-up that the listener answered; its kAnswerAnalysis then
    // ends the loop without the dialog.
    site.listeners->result = -1;
    EXPECT_TRUE(StartUpAcquisition(1, site));
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(site.listeners->offers.size(), 1u);
    const FakeListeners::Offer& offer = site.listeners->offers[0];
    EXPECT_EQ(offer.id, 0x80010005u);
    EXPECT_EQ(offer.boxId, 0x800B0005u);
    // The listener is handed 101, kAnswerScanAgain, as the preset answer.
    EXPECT_EQ(offer.answerGiven, 101);
    EXPECT_EQ(offer.caption.View(), StartupText(StartupTextIds::kUnavailableCaption).View());
    EXPECT_EQ(offer.message.View(), StartupText(StartupTextIds::kNotRecognised).View());

    // A listener that leaves the result alone lets the dialog ask.
    site.listeners->result = 0;
    EXPECT_TRUE(StartUpAcquisition(1, site));
    // The count is 1 because the first start asked nobody; the dialog's default answer then ends
    // the second start.
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(UnitStartUpTest, ScanErrorsBecomeTheQuestionsMessage)
{
    struct Case {
        const char* what;
        std::function<void()> scan;
        std::u16string message;
        std::u16string logged;
    };
    // Connection errors change only the log line, and a code without a name leaves it bare after
    // the colon. The other two errors bring their own message, of which only the first is also
    // logged.
    const Case cases[] = {
        {"no SCSI", [] { throw ConnectionError(14, 0); }, std::u16string(StartupText(StartupTextIds::kNotRecognised).View()),
         u"Connection Error: no SCSI"},
        {"no ASPI", [] { throw ConnectionError(8, 0); }, std::u16string(StartupText(StartupTextIds::kNotRecognised).View()),
         u"Connection Error: no ASPI"},
        {"another code", [] { throw ConnectionError(3, 0); },
         std::u16string(StartupText(StartupTextIds::kNotRecognised).View()), u"Connection Error: "},
        {"a unit failure", [] { throw TorvelError(Kel::String(u"The unit did not start."), 0); },
         u"The unit did not start.", u"Torvel Error: The unit did not start."},
        {"a program failure", [] { throw XKel(Kel::String(u"Out of handles"), E_FAIL); }, u"Out of handles", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asked.clear();
        // One failing pass is enough: with no answers queued the dialog continues, so no second
        // scan follows.
        site.driver.passes = {c.scan};
        EXPECT_TRUE(StartUpAcquisition(1, site));
        ASSERT_EQ(asked.size(), 1u);
        // Compares only the beginning, which allows an error to carry further text after the
        // message it was made with.
        EXPECT_EQ(asked[0].message.View().substr(0, c.message.size()), c.message);
        if (!c.logged.empty()) {
            EXPECT_TRUE(Logged(c.logged));
        }
        // The scan threw while the claim was held, so this shows that the failure path gives it up
        // too.
        EXPECT_TRUE(ClaimFree());
    }
}

TEST_F(UnitStartUpTest, AnalysisModeOfTheStartUpConfigurationNeitherScansNorClaims)
{
    site.driver.analysis = true;
    // Queues a unit that a scan would find, so the checks below show that the configuration stops
    // the start-up before the driver is asked.
    UnitsFound(1);
    EXPECT_TRUE(StartUpAcquisition(1, site));
    EXPECT_EQ(site.driver.scans, 0);
    EXPECT_FALSE(HoldsHardware());
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(Logged(u"Starting kymar in analysis mode due to Dravex startup configuration."));
}

TEST_F(UnitStartUpTest, TwoUnitsOpenTheChooserOnlyWhileTheProgramIsVisible)
{
    UnitsFound(2);
    // Differs from the preset 1, so the index checked below can only come from the chooser.
    chosen = 0;
    EXPECT_TRUE(StartUpAcquisition(1, site));
    EXPECT_EQ(chooserPresets, (std::vector<int32_t>{1})) << "the last unit is preselected";
    EXPECT_EQ(NewDocumentUnitIndex(), 0);

    site.visible = false;
    chooserPresets.clear();
    // No pass is needed for the second start: found is still 2 from the first, so both units are
    // reported again.
    site.driver.passes.clear();
    ReleaseHardwareClaim();
    EXPECT_TRUE(StartUpAcquisition(1, site));
    EXPECT_TRUE(chooserPresets.empty());
    // With the chooser skipped the preset stands, and the last of two units is index 1.
    EXPECT_EQ(NewDocumentUnitIndex(), 1);
}

TEST(DialogAppearanceTest, TheNewShellLookPaintsHardwareDialogsWithTheButtonFace)
{
    EXPECT_GE(InitDialogAppearance(), 4u);
    EXPECT_TRUE(NewShellLook());
    // Without 3-D controls the new look alone has to select the button face; the flag stays set
    // for the rest of the process.
    EXPECT_EQ(HardwareDialogBackgroundColour(false), 15);
    EXPECT_EQ(HardwareDialogBackgroundColour(true), 15);
}

} // namespace
