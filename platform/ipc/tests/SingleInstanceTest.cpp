// One instance per user: who listens, what a later start hands over, and what the socket
// refuses.
#include "platform/ipc/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/testing/ScopedEnv.h"
#include "platform/testing/TempFolder.h"

namespace {

using ipc::SingleInstance;
using Paths = std::vector<std::u16string>;
using namespace std::chrono_literals;

// Makes the one application object of the process on first use. QCoreApplication keeps references
// to argc and argv, so these are static too. The object is never deleted and so outlives all
// tests.
QCoreApplication& Toolkit()
{
    static int argc = 1;
    static char name[] = "platform_ipc_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the toolkit's events until the condition holds or the time is up.
template <typename Condition>
bool PumpUntil(Condition condition, std::chrono::milliseconds limit = 5s)
{
    // A steady clock keeps the limit right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the first round, so one that already holds returns true
    // without running an event.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Events run in slices of at most 20 ms, so that the condition and the deadline are looked
        // at in between.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A raw client of the socket, as any process of the user could be.
int ConnectRaw(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and at most size - 1 bytes are copied, so the path always ends in a
    // null.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Each test gets an empty runtime folder, so the fixed name kName cannot meet a socket of another
// test. The variable is set in SetUp, through an optional, because the folder must first be made
// and closed to others.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Toolkit();
        ASSERT_TRUE(m_runtime.Made());
        ::chmod(m_runtime.Path().c_str(), 0700);
        m_env.emplace("XDG_RUNTIME_DIR", m_runtime.Path().string());
    }

    // A second instance in a thread of its own, while this thread serves.
    bool HandOffFromSecond(const Paths& paths, std::string* error = nullptr)
    {
        // Only done is atomic. The thread writes handed and *error before it sets done, and they
        // are read after the join. The events must be pumped here meanwhile: the first instance
        // answers from this thread's event loop, so a HandOff called on this thread would wait for
        // itself.
        std::atomic<bool> done = false;
        bool handed = false;
        std::thread second([&] {
            SingleInstance other(kName);
            if (other.Claim() == SingleInstance::Role::Second)
                handed = other.HandOff(paths, 5s);
            if (error)
                *error = other.Error();
            done = true;
        });
        // Longer than the 5 s the hand-off may take, so a hand-off that times out still ends
        // within the pumping.
        PumpUntil([&] { return done.load(); }, 10s);
        second.join();
        return handed;
    }

    static constexpr const char* kName = "kymar-ipc-test";
    TempFolder m_runtime{"kymar-runtime"};
    std::optional<ScopedEnv> m_env;
};

TEST_F(SingleInstanceTest, FirstListensAndSecondHandsOverItsPaths)
{
    SingleInstance first(kName);
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First) << first.Error();
    std::vector<Paths> received;
    ASSERT_TRUE(first.Serve([&](const Paths& paths) {
        received.push_back(paths);
        return true;
    }));

    // A blank and letters beyond ASCII must come through unchanged.
    const Paths paths{u"/data/rat 1.kelkym", u"/data/\u00e9l\u00e8ve.kelkym"};
    ASSERT_TRUE(HandOffFromSecond(paths));
    // The second is confirmed before the receiver runs, so a successful hand-off does not yet mean
    // a delivery; the events have to run on.
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], paths);
    // An empty hand-off only asks the first to come forward; it is delivered too.
    ASSERT_TRUE(HandOffFromSecond({}));
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 2; }));
    EXPECT_TRUE(received[1].empty());

    // The socket and its folder are the user's alone.
    struct stat info{};
    ASSERT_EQ(::stat(first.SocketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Mask 077 picks the permission bits of group and others; none may be set.
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(SingleInstanceTest, ReceiverThatIsNotReadyGetsThePathsAgainLater)
{
    SingleInstance first(kName);
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    int offers = 0;
    Paths taken;
    ASSERT_TRUE(first.Serve([&](const Paths& paths) {
        // Offers 1 and 2 are refused and the third is taken, hence the count of 3 below.
        if (++offers < 3)
            return false;
        taken = paths;
        return true;
    }));
    // The second is answered at once, not when the first gets round to the files.
    ASSERT_TRUE(HandOffFromSecond({u"/a.kelkym"}));
    ASSERT_TRUE(PumpUntil([&] { return !taken.empty(); }));
    EXPECT_EQ(offers, 3);
    EXPECT_EQ(taken, Paths{u"/a.kelkym"});
}

TEST_F(SingleInstanceTest, SocketOfADeadInstanceIsTakenOver)
{
    std::string socketPath;
    {
        // Claims only to learn the socket's path. Its destructor removes the file at the end of
        // the block; otherwise the bind below would fail because the name exists.
        SingleInstance probe(kName);
        ASSERT_EQ(probe.Claim(), SingleInstance::Role::First);
        socketPath = probe.SocketPath();
    }
    // What a killed instance leaves: the socket file with nobody listening on it.
    const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(dead);
    // Closing a bound local socket does not remove its file, which is the state this test needs.
    ASSERT_TRUE(std::filesystem::exists(socketPath));

    SingleInstance next(kName);
    EXPECT_EQ(next.Claim(), SingleInstance::Role::First) << next.Error();
    ASSERT_TRUE(next.Serve([](const Paths&) { return true; }));
    EXPECT_TRUE(HandOffFromSecond({u"/b.kelkym"}));
}

TEST_F(SingleInstanceTest, FirstThatDoesNotAnswerIsReportedBySecond)
{
    SingleInstance first(kName);
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    // Never served: the connection is taken by the system but nobody reads it.
    SingleInstance second(kName);
    // Both instances live in this thread. The claim succeeds without Serve because the kernel
    // completes a connection to a listening socket before anyone accepts it.
    ASSERT_EQ(second.Claim(), SingleInstance::Role::Second);
    EXPECT_FALSE(second.HandOff({u"/c.kelkym"}, 300ms));
    EXPECT_NE(second.Error().find("does not answer"), std::string::npos) << second.Error();
}

TEST_F(SingleInstanceTest, MalformedRequestIsDroppedWithoutAnAnswer)
{
    SingleInstance first(kName);
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    int delivered = 0;
    ASSERT_TRUE(first.Serve([&](const Paths&) {
        ++delivered;
        return true;
    }));
    // Byte 8 is the low byte of the path count, after 4 bytes of magic and 4 of version; it goes
    // from 1 to 5. The bytes added after the only path stand where the second path's length
    // belongs.
    std::string lying = ipc::handoff::EncodeRequest({u"/x"});
    lying[8] = '\x05'; // claims five paths, carries one
    lying += "GARBAGE!";
    for (const std::string& bytes : {std::string("not a hand-off at all"), lying}) {
        const int fd = ConnectRaw(first.SocketPath());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        ::shutdown(fd, SHUT_WR);
        // Only the sending side was shut down, so an answer could still be received here.
        bool closed = false;
        char answer[16];
        ASSERT_TRUE(PumpUntil([&] {
            // Must not block: the server runs in this same thread and gets its turn only between
            // calls of this condition.
            const ssize_t n = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
            // End of stream and any error but EAGAIN, such as a reset, count as closed. Received
            // bytes end the wait too, but leave closed false, and the check below fails.
            closed = n == 0 || (n < 0 && errno != EAGAIN);
            return closed || n > 0;
        }));
        EXPECT_TRUE(closed) << "a malformed request got an answer";
        ::close(fd);
    }
    // The condition never holds, so this runs events for the full 200 ms and gives a late delivery
    // the time to show up.
    PumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(delivered, 0);
}

TEST(HandOffWireTest, DecodesWholeRequestsAndRefusesMalformedOnes)
{
    const Paths paths{u"/one", u"/two/three"};
    const std::string request = ipc::handoff::EncodeRequest(paths);
    Paths decoded;
    size_t used = 0;
    // Bytes behind the request are left alone; used tells where it ends.
    ASSERT_EQ(ipc::handoff::DecodeRequest(request + "tail", decoded, used), ipc::handoff::Decode::Complete);
    EXPECT_EQ(decoded, paths);
    EXPECT_EQ(used, request.size());
    // The request has 48 bytes: 12 of header, 4 + 8 for "/one" and 4 + 20 for "/two/three". The
    // cuts leave nothing, part of the magic, a header short of one byte, and all but the last
    // byte.
    for (size_t cut : {size_t(0), size_t(3), size_t(11), request.size() - 1})
        EXPECT_EQ(ipc::handoff::DecodeRequest(request.substr(0, cut), decoded, used), ipc::handoff::Decode::NeedMore)
            << cut;

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string version = request;
    version[4] = 2;
    std::string tooMany = ipc::handoff::EncodeRequest({});
    // The count becomes 0xFFFF, 65535 against a limit of 4096. No path follows, so the refusal
    // must come from the header alone and not as NeedMore.
    tooMany[8] = '\xFF';
    tooMany[9] = '\xFF';
    const std::u16string longPath(ipc::kMaxHandOffPathLength + 1, u'a');
    // The last case gives its length, 4, explicitly; without it the string would end at the null.
    const Case cases[] = {
        {"other magic", "KYMX" + request.substr(4)},
        {"other version", version},
        {"too many paths", tooMany},
        {"too long a path", ipc::handoff::EncodeRequest({longPath})},
        {"an empty path", ipc::handoff::EncodeRequest({u""})},
        {"a NUL inside a path", ipc::handoff::EncodeRequest({std::u16string(u"/a\0b", 4)})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ipc::handoff::DecodeRequest(c.bytes, decoded, used), ipc::handoff::Decode::Invalid) << c.what;
}

TEST(UserRuntimeFolderTest, FolderOpenToOthersIsNotUsed)
{
    TempFolder open("kymar-open");
    ASSERT_TRUE(open.Made());
    ::chmod(open.Path().c_str(), 0755);
    ScopedEnv runtime("XDG_RUNTIME_DIR", open.Path().string());
    // The process id keeps the fall-back folder of this run apart from that of another run.
    const std::string program = "kymar-ipc-test-" + std::to_string(::getpid());
    std::string error;
    const std::string folder = ipc::UserRuntimeFolder(program, error);
    EXPECT_NE(folder, open.Path().string());
    // The error is filled in although a folder is returned: here it tells why the first choice was
    // passed over. Only an empty result means failure.
    EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
    ASSERT_FALSE(folder.empty()) << error;
    struct stat info{};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
    // A fall-back folder that others may enter is refused, never used.
    ::chmod(folder.c_str(), 0777);
    std::string refused;
    EXPECT_TRUE(ipc::UserRuntimeFolder(program, refused).empty());
    std::filesystem::remove(folder);
}

} // namespace
