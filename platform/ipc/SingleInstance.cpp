/*
 * Makes one process per user the first instance and lets later ones send it file paths over a Unix
 * socket. Claim comes first and decides the role: under a lock file it either connects to a living
 * listener or clears a dead socket and binds its own. A second instance then calls HandOff, which
 * sends one request and waits for an answer with the number of paths. The first calls Serve, whose
 * Server collects bytes per connection, answers as soon as a request is whole, and passes the
 * paths to the receiver later from the event loop.
 */
#include "platform/ipc/SingleInstance.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <deque>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ipc/LockFile.h"

namespace ipc {

namespace {

constexpr char kRequestMagic[4] = {'K', 'Y', 'M', 'H'};
constexpr char kAnswerMagic[4] = {'K', 'Y', 'M', 'A'};
constexpr uint32_t kWireVersion = 1;
constexpr size_t kRequestHeaderSize = 12;
// Beyond this a request is refused whole, however it is made up.
constexpr size_t kMaxRequestBytes = 1024 * 1024;
constexpr int kListenBacklog = 16;
constexpr mode_t kOwnerOnlySocket = 0600;
constexpr int kRedeliverMs = 100;
// A peer that starts a request and stalls is dropped after this.
constexpr int kPeerTimeoutMs = 10000;

void PutU32(std::string& out, uint32_t value)
{
    // Low byte first whatever the machine's byte order: 300 goes out as 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

uint32_t GetU32(const std::string& bytes, size_t at)
{
    // There is no range check here: the caller must have at least four bytes from at.
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + size_t(i)]);
    return value;
}

std::string ErrnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool SameUserPeer(int fd)
{
    // The uid comes from the kernel, not from anything the peer sends.
    struct ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with the 108 bytes of Linux, 107 are left for the path.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Milliseconds left until the deadline, at least 0.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        // The wait is worked out anew in each round, so interrupting signals do not stretch the
        // deadline. A hang-up or error also counts as ready and is left to the send or recv that
        // follows.
        const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

// ---- wire form

std::string handoff::EncodeRequest(const std::vector<std::u16string>& paths)
{
    std::string out(kRequestMagic, sizeof kRequestMagic);
    PutU32(out, kWireVersion);
    PutU32(out, uint32_t(paths.size()));
    for (const std::u16string& path : paths) {
        PutU32(out, uint32_t(path.size()));
        for (char16_t unit : path) {
            out.push_back(static_cast<char>(unit & 0xFF));
            out.push_back(static_cast<char>(unit >> 8));
        }
    }
    return out;
}

handoff::Decode handoff::DecodeRequest(const std::string& bytes, std::vector<std::u16string>& paths, size_t& used)
{
    paths.clear();
    used = 0;
    // Compares just what has arrived, so a wrong start is refused early: "KY" asks for more, "KX"
    // is invalid.
    const size_t magicChecked = std::min(bytes.size(), sizeof kRequestMagic);
    if (std::memcmp(bytes.data(), kRequestMagic, magicChecked) != 0)
        return Decode::Invalid;
    if (bytes.size() < kRequestHeaderSize)
        return Decode::NeedMore;
    if (GetU32(bytes, 4) != kWireVersion)
        return Decode::Invalid;
    const uint32_t count = GetU32(bytes, 8);
    if (count > kMaxHandOffPaths)
        return Decode::Invalid;
    size_t at = kRequestHeaderSize;
    // Each path is a 32-bit count of UTF-16 units and then the units, low byte first: a single
    // path of two units makes a request of 12 + 4 + 4 = 20 bytes.
    for (uint32_t i = 0; i < count; ++i) {
        if (bytes.size() < at + 4)
            return bytes.size() > kMaxRequestBytes ? Decode::Invalid : Decode::NeedMore;
        const uint32_t length = GetU32(bytes, at);
        // Checked on the announced length, before its bytes arrive, so an oversized request is not
        // collected first.
        if (length > kMaxHandOffPathLength || at + 4 + size_t(length) * 2 > kMaxRequestBytes)
            return Decode::Invalid;
        at += 4;
        if (bytes.size() < at + size_t(length) * 2)
            return Decode::NeedMore;
        std::u16string path(length, u'\0');
        for (uint32_t k = 0; k < length; ++k)
            path[k] = char16_t(uint8_t(bytes[at + 2 * k]) | (uint8_t(bytes[at + 2 * k + 1]) << 8));
        at += size_t(length) * 2;
        // A path is a name, never a carrier of other data.
        if (path.empty() || path.find(u'\0') != std::u16string::npos)
            return Decode::Invalid;
        paths.push_back(std::move(path));
    }
    // Set only on completion. In the other outcomes paths may hold the entries decoded so far, and
    // decoding starts over from the first byte on the next call.
    used = at;
    return Decode::Complete;
}

std::string handoff::EncodeAnswer(uint32_t taken)
{
    std::string out(kAnswerMagic, sizeof kAnswerMagic);
    PutU32(out, taken);
    return out;
}

// ---- the first instance's server

class SingleInstance::Server {
public:
    Server(int listenFd, Receiver receiver) : m_receiver(std::move(receiver))
    {
        QObject::connect(&m_server, &QLocalServer::newConnection, [this] { Accept(); });
        // The server closes what it listens on; the instance keeps its own descriptor.
        const int own = ::fcntl(listenFd, F_DUPFD_CLOEXEC, 0);
        m_listening = own >= 0 && m_server.listen(qintptr(own));
        if (own >= 0 && !m_listening)
            ::close(own);
    }
    ~Server()
    {
        for (auto& [peer, buffer] : m_peers) {
            // Signals are cut first: otherwise abort could run Forget, which erases from the map
            // this loop is walking.
            peer->disconnect();
            peer->abort();
            delete peer;
        }
        m_server.close();
    }
    bool Listening() const { return m_listening; }

private:
    void Accept()
    {
        while (QLocalSocket* peer = m_server.nextPendingConnection()) {
            if (!SameUserPeer(int(peer->socketDescriptor()))) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
            m_peers.emplace(peer, std::string());
            // Started once and not renewed by later data, so the limit covers the whole
            // connection; as a child of the socket the timer goes with it.
            auto* timer = new QTimer(peer);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, peer, [peer] { peer->abort(); });
            timer->start(kPeerTimeoutMs);
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] { Read(*peer); });
            QObject::connect(peer, &QLocalSocket::disconnected, peer, [this, peer] { Forget(peer); });
            // Bytes that came before readyRead was connected might bring no further signal.
            if (peer->bytesAvailable() > 0)
                Read(*peer);
        }
    }

    void Forget(QLocalSocket* peer)
    {
        // deleteLater, because this runs inside a signal of the very socket that is to go.
        if (m_peers.erase(peer) != 0)
            peer->deleteLater();
    }

    void Read(QLocalSocket& peer)
    {
        auto found = m_peers.find(&peer);
        if (found == m_peers.end())
            return;
        std::string& buffer = found->second;
        const QByteArray bytes = peer.readAll();
        buffer.append(bytes.constData(), size_t(bytes.size()));
        std::vector<std::u16string> paths;
        size_t used = 0;
        switch (handoff::DecodeRequest(buffer, paths, used)) {
        case handoff::Decode::NeedMore:
            if (buffer.size() <= kMaxRequestBytes)
                return;
            [[fallthrough]];
        case handoff::Decode::Invalid:
            // Cleared before abort, since abort can lead to Forget, which destroys the map entry
            // that buffer refers to.
            buffer.clear();
            peer.abort();
            return;
        case handoff::Decode::Complete:
            break;
        }
        buffer.clear();
        // Confirmed at once: opening the files may ask the user things, and the other
        // instance need not wait for that.
        const std::string answer = handoff::EncodeAnswer(uint32_t(paths.size()));
        peer.write(answer.data(), qint64(answer.size()));
        peer.flush();
        peer.disconnectFromServer();
        // Queued rather than delivered here, so the receiver does not run inside the socket's read
        // handler.
        m_pending.push_back(std::move(paths));
        ScheduleDelivery(0);
    }

    void ScheduleDelivery(int delayMs)
    {
        if (m_deliveryScheduled)
            return;
        m_deliveryScheduled = true;
        // With m_server as context, the call is dropped when the Server is destroyed first.
        QTimer::singleShot(delayMs, &m_server, [this] { Deliver(); });
    }

    void Deliver()
    {
        m_deliveryScheduled = false;
        // The receiver may run a modal loop, in which later hand-offs arrive: they wait.
        if (m_delivering) {
            ScheduleDelivery(kRedeliverMs);
            return;
        }
        m_delivering = true;
        while (!m_pending.empty()) {
            std::vector<std::u16string> paths = std::move(m_pending.front());
            m_pending.pop_front();
            // A refused batch returns to the front, so batches keep their order of arrival, and is
            // tried again after 100 ms.
            if (!m_receiver(paths)) {
                m_pending.push_front(std::move(paths));
                ScheduleDelivery(kRedeliverMs);
                break;
            }
        }
        m_delivering = false;
    }

    QLocalServer m_server;
    Receiver m_receiver;
    std::map<QLocalSocket*, std::string> m_peers;
    std::deque<std::vector<std::u16string>> m_pending;
    bool m_deliveryScheduled = false;
    bool m_delivering = false;
    bool m_listening = false;
};

// ---- SingleInstance

SingleInstance::SingleInstance(std::string name) : m_name(std::move(name)) {}

SingleInstance::~SingleInstance()
{
    m_server.reset();
    if (m_listenFd >= 0 && m_role == Role::First) {
        // Only our own socket goes: a later instance may have taken the name over.
        struct stat info{};
        if (::lstat(m_socketPath.c_str(), &info) == 0 && uint64_t(info.st_dev) == m_socketDevice &&
            uint64_t(info.st_ino) == m_socketInode)
            ::unlink(m_socketPath.c_str());
    }
    // For the second instance this is its connection to the first, for the first its listening
    // socket.
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

SingleInstance::Role SingleInstance::Claim()
{
    // The role is settled once; later calls return it even after a failure.
    if (m_claimed)
        return m_role;
    m_claimed = true;
    const std::string folder = UserRuntimeFolder(m_name, m_error);
    if (folder.empty())
        return m_role = Role::Failed;
    m_socketPath = folder + "/" + m_name + ".socket";
    sockaddr_un address{};
    if (!FillAddress(m_socketPath, address)) {
        m_error = "the socket path is too long: " + m_socketPath;
        return m_role = Role::Failed;
    }
    // Held until Claim returns. Without it, two starting processes could both find a dead socket,
    // and the slower one would remove the socket the faster one had just bound.
    LockFile lock(m_socketPath + ".lock");
    if (!lock.Held()) {
        m_error = "cannot lock " + m_socketPath + ".lock";
        return m_role = Role::Failed;
    }

    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (peer < 0) {
        m_error = ErrnoText("socket");
        return m_role = Role::Failed;
    }
    if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        m_listenFd = peer; // the connection to the first instance, for HandOff
        return m_role = Role::Second;
    }
    const int connectError = errno;
    ::close(peer);
    struct stat info{};
    // ENOENT needs no cleaning up and goes straight on to bind; a refusal at a path that is not a
    // socket file ends in Failed with the file left alone.
    if (connectError == ECONNREFUSED && ::lstat(m_socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
        // Nobody listens: the instance that made it is gone.
        ::unlink(m_socketPath.c_str());
    } else if (connectError != ENOENT) {
        errno = connectError;
        m_error = ErrnoText(m_socketPath.c_str());
        return m_role = Role::Failed;
    }

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        m_error = ErrnoText("socket");
        return m_role = Role::Failed;
    }
    // bind creates the socket file, so the mask keeps it closed to others until chmod runs. The
    // mask belongs to the whole process and is put back at once.
    const mode_t previousMask = ::umask(077);
    const int bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(previousMask);
    if (bound != 0 || ::chmod(m_socketPath.c_str(), kOwnerOnlySocket) != 0 || ::listen(listener, kListenBacklog) != 0 ||
        ::lstat(m_socketPath.c_str(), &info) != 0) {
        m_error = ErrnoText(m_socketPath.c_str());
        ::close(listener);
        return m_role = Role::Failed;
    }
    // These identify this very file, so the destructor can tell it from a later one at the same
    // path.
    m_socketDevice = uint64_t(info.st_dev);
    m_socketInode = uint64_t(info.st_ino);
    m_listenFd = listener;
    return m_role = Role::First;
}

bool SingleInstance::HandOff(const std::vector<std::u16string>& paths, std::chrono::milliseconds timeout)
{
    if (m_role != Role::Second || m_listenFd < 0) {
        m_error = "no running instance to hand over to";
        return false;
    }
    const int fd = m_listenFd;
    if (!SameUserPeer(fd)) {
        m_error = "the socket " + m_socketPath + " is not served by this user";
        return false;
    }
    const std::string request = handoff::EncodeRequest(paths);
    // The same size and count limits that DecodeRequest applies, checked before the first byte
    // goes out.
    if (request.size() > kMaxRequestBytes || paths.size() > kMaxHandOffPaths) {
        m_error = "too many or too long paths to hand over";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (size_t sent = 0; sent < request.size();) {
        if (!WaitFor(fd, POLLOUT, deadline)) {
            m_error = "the running instance does not answer";
            return false;
        }
        // send may take just part of the request. MSG_NOSIGNAL turns a closed connection into an
        // error return, where SIGPIPE would end the process by default.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = ErrnoText("sending to the running instance");
            return false;
        }
        sent += size_t(n);
    }
    std::string answer;
    while (answer.size() < handoff::kAnswerSize) {
        if (!WaitFor(fd, POLLIN, deadline)) {
            m_error = "the running instance does not answer";
            return false;
        }
        char buffer[handoff::kAnswerSize];
        // Asks only for the bytes still missing, so neither buffer nor answer can overrun.
        const ssize_t n = ::recv(fd, buffer, handoff::kAnswerSize - answer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = "the running instance closed the connection without an answer";
            return false;
        }
        answer.append(buffer, size_t(n));
    }
    // The answer must repeat the number of paths sent: three paths need a 3.
    if (answer.compare(0, sizeof kAnswerMagic, kAnswerMagic, sizeof kAnswerMagic) != 0 ||
        GetU32(answer, 4) != paths.size()) {
        m_error = "the running instance gave an answer that is not its own";
        return false;
    }
    // The first instance has the paths by now, but its receiver may not have seen them yet.
    return true;
}

bool SingleInstance::Serve(Receiver receiver)
{
    if (m_role != Role::First || m_server || !QCoreApplication::instance())
        return false;
    m_server = std::make_unique<Server>(m_listenFd, std::move(receiver));
    if (!m_server->Listening()) {
        m_server.reset();
        m_error = "the toolkit cannot serve the socket";
        return false;
    }
    return true;
}

// Not to be called from the receiver: Deliver still uses the Server's members after the receiver
// returns. The instance keeps its own listening descriptor.
void SingleInstance::StopServing() { m_server.reset(); }

} // namespace ipc
