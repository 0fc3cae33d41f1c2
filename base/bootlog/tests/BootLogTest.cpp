/*
 * Checks the boot log from the composed line down to the bytes on disk, and the life events of
 * COMDebugClass objects. The file tests share a fixture that registers a QuonBootLog as class
 * object, so BootLogLine reaches a real file, which ReadFile and Lines then take apart. The line
 * tests need no object because they stop at BootLogText. The last test registers a recording
 * subject in the framework's place and clears the cached pointer at its end.
 */
#include "base/bootlog/BootLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>
#include <vector>

#include "base/bootlog/ComDebugClass.h"
#include "base/bootlog/QuonBootLog.h"
#include "platform/com/Bstr.h"
#include "platform/com/CodePage.h"
#include "platform/com/ComObject.h"
#include "platform/comrt/ClassObjects.h"
#include "platform/storage/Storage.h"
#include "platform/testing/StoppingLockBytes.h"
#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits at CR LF and expects nothing after the last one. "a\r\nb\r\n" moves start from 0 to 3 to
// 6, the text's size, and gives "a" and "b"; an unfinished last line would leave start short of
// the size.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return lines;
}

// Registers a boot-log object over a file for the life of the fixture, as the shell does.
class BootLogFileTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        m_file = FileIn("log.txt");
        auto* log = new QuonBootLog(Kel::String(Utf8ToUtf16(m_file.string())));
        // A new log object has no reference, so this one holds it through registration. After the
        // Release below, the registration is the sole owner, and revoking it destroys the object
        // and closes the file.
        log->AddRef();
        ASSERT_EQ(CoRegisterClassObject(Quon::CLSID_QuonBootLog, log, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
        log->Release();
    }
    void TearDown() override
    {
        if (m_cookie)
            CoRevokeClassObject(m_cookie);
    }

    fs::path m_file;
    DWORD m_cookie = 0;
};

TEST(BootLogLineTest, TimePrefixIsDefaultFloatRightAlignedInSeven)
{
    // Default formatting keeps six significant digits, so 1234.5678 becomes 1234.57, already seven
    // wide, while 2.5 gets four spaces in front.
    const std::pair<double, const char16_t*> cases[] = {
        {0.0, u"      0: text"},
        {2.5, u"    2.5: text"},
        {0.001, u"  0.001: text"},
        {1234.5678, u"1234.57: text"},
        {98765.4321, u"98765.4: text"},
    };
    for (auto [seconds, expected] : cases) {
        BootLogStream() << std::setw(7) << seconds << u": " << u"text" << Kel::ends;
        EXPECT_EQ(std::u16string(BootLogText()), expected) << seconds;
    }
    // A new line overwrites the one before, whatever its length.
    BootLogStream() << u"ab";
    EXPECT_EQ(std::u16string(BootLogText()), u"ab");
}

TEST(BootLogLineTest, OverlongLineIsCutToTheBuffer)
{
    std::u16string longText(kBootLogLineCapacity + 5000, u'x');
    BootLogStream() << longText << Kel::ends;
    EXPECT_EQ(std::u16string(BootLogText()).size(), size_t(kBootLogLineCapacity));
    // BootLogStream clears the error state and goes back to the start, so an overlong line does
    // not spoil the next one.
    BootLogStream() << u"next";
    EXPECT_EQ(std::u16string(BootLogText()), u"next");
}

TEST_F(BootLogFileTest, LinesGoToTheFileAsAsciiWithCrLf)
{
    BootLogLine(u"Quon FrameWork Initialized");
    BootLogLine(u"caf\u00e9 \u4e2d");
    BootLogConfigNode(Kel::String(u"Node"), Kel::String(u"first\r\nsecond"));

    // Two lines and the node's four entries make six writes, but the node's text holds a CR LF of
    // its own, so the file splits into seven lines. The last has no time in front because the text
    // went out as one entry.
    std::vector<std::string> lines = Lines(ReadFile(m_file));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].substr(7), ": Quon FrameWork Initialized");
    EXPECT_EQ(lines[1].substr(7), ": caf? ?");
    EXPECT_EQ(lines[2].substr(7), ": ");
    EXPECT_EQ(lines[3].substr(7), ": Node");
    EXPECT_EQ(lines[4].substr(7), ": ");
    EXPECT_EQ(lines[5].substr(7), ": first");
    EXPECT_EQ(lines[6], "second");
    // The time is right-aligned in seven characters, so index 6 holds its last digit; with ": "
    // after it a line has at least nine.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(lines[i].size() >= 9 && lines[i][6] != ' ', true) << lines[i];
}

TEST_F(BootLogFileTest, LinesAfterRevocationAreDropped)
{
    BootLogLine(u"kept");
    ASSERT_EQ(CoRevokeClassObject(m_cookie), S_OK); // releases the last reference
    m_cookie = 0;
    BootLogLine(u"dropped");
    EXPECT_EQ(Lines(ReadFile(m_file)).size(), 1u);
}

TEST_F(BootLogFileTest, LinesFromSeveralThreadsStayWhole)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i);
                BootLogLine(Utf8ToUtf16(text));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::vector<std::string> lines = Lines(ReadFile(m_file));
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    // Threads may interleave freely, so each has its own counter: a line from thread t must carry
    // the number next[t], which then goes up by one. With the total of 1600 checked above, this
    // also rules out lost and repeated lines.
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str() + 7, ": thread %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t]++) << "lines of one thread keep their order";
    }
}

TEST_F(BootLogFileTest, ChangesLostAtTheLastReleaseOfADirectFileAreLogged)
{
    auto* bytes = new StoppingLockBytes({}, 1 << 20);
    IStorage* root = nullptr;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(root->CreateStream(u"Settings", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream),
              S_OK);
    ASSERT_EQ(stream->Write("small", 5, nullptr), S_OK); // held until the last release
    stream->Release();
    bytes->Stop();
    // The five held bytes are due to be written at this last Release. It has no HRESULT to return,
    // so the failure reaches the log through the report function that the fixture's QuonBootLog
    // set.
    root->Release();
    bytes->Release();

    std::vector<std::string> lines = Lines(ReadFile(m_file));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("could not be written"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("0x8003001D"), std::string::npos) << lines[0]; // STG_E_WRITEFAULT
}

// A framework stand-in that records what its debug subject is told.
class RecordingSubject final : public ISubject {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        *object = riid == IUnknown::iid || riid == ISubject::iid ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // Not counted, as the one instance is static and is never deleted through its references.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT NotifyObservers(TQuonId event, void* data) override
    {
        events.emplace_back(event, data);
        return S_OK;
    }
    HRESULT AttachObserver(IObserver*) override { return E_NOTIMPL; }
    HRESULT DetachObserver(IObserver*) override { return E_NOTIMPL; }
    HRESULT RegisterEvent(IObserver*, TQuonId, ULONG) override { return E_NOTIMPL; }

    std::vector<std::pair<TQuonId, void*>> events;
};

class Plain final : public COMDebugClass {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};

class Named final : public COMDebugClass {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    const char16_t* DebugClassName() const override { return u"Named"; }
};

TEST(ComDebugClassTest, AnnouncesLifeToTheFrameworkSubjectAndNamesItself)
{
    { Plain beforeFramework; } // nothing to tell, nothing breaks

    static RecordingSubject subject;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(Quon::CLSID_QuonFrameWork, &subject, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    void* address = nullptr;
    {
        Plain object;
        // The events carry the COMDebugClass pointer turned into void*, so the address is taken
        // from the same type.
        address = static_cast<COMDebugClass*>(&object);
        BSTR name = nullptr;
        ASSERT_EQ(object.GetObjectClassName(&name), S_OK);
        EXPECT_EQ(std::u16string(name), u"Unamed object");
        SysFreeString(name);
        Named named;
        ASSERT_EQ(named.GetObjectClassName(&name), S_OK);
        EXPECT_EQ(std::u16string(name), u"Named");
        SysFreeString(name);
    }
    // Locals die in reverse order: object made, named made, named destroyed, object destroyed. The
    // events of object are therefore 0 and 3.
    ASSERT_EQ(subject.events.size(), 4u);
    EXPECT_EQ(subject.events[0], std::make_pair(Quon::kEventObjectConstructed, address));
    EXPECT_EQ(subject.events[3], std::make_pair(Quon::kEventObjectDestroyed, address));
    CoRevokeClassObject(cookie);
    // Revoking leaves the cached pointer in place, so it is cleared here; a later lookup then asks
    // COM again.
    COMDebugClass::SetDebugSubject(nullptr);
}

} // namespace
