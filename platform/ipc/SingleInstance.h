#pragma once
// One running instance of a program per user. The first instance listens on a local socket
// in the user's runtime folder ($XDG_RUNTIME_DIR, which only the user may enter); a later
// start connects, hands over the files it was given as data, and leaves. The socket is the
// user's alone (the folder and the socket are owner-only, and each peer's user is checked),
// and it carries nothing but a list of paths: no window handle, no address, no command.
//
//   ipc::SingleInstance instance("kymar");
//   if (instance.Claim() == ipc::SingleInstance::Role::Second)
//       return instance.HandOff(paths) ? 0 : 2;
//   ... once the toolkit runs:
//   instance.Serve([](const std::vector<std::u16string>& paths) { ...; return true; });
//
// A socket left behind by an instance that died is taken over by the next start. Claims of
// instances that start at once are made in turn, under a lock file beside the socket.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc/RuntimeFolder.h"

namespace ipc {

// What one hand-off may carry; a message beyond these is refused whole.
inline constexpr uint32_t kMaxHandOffPaths = 4096;
inline constexpr uint32_t kMaxHandOffPathLength = 4096;  // UTF-16 units
inline constexpr auto kHandOffTimeout = std::chrono::seconds(10);

class SingleInstance {
public:
    enum class Role {
        First,   // this process listens
        Second,  // another instance of the user answers
        Failed,  // neither: the socket could not be made (Error() tells why)
    };
    // Paths handed over; false when the receiver is not ready yet (the paths are offered
    // again shortly).
    using Receiver = std::function<bool(const std::vector<std::u16string>& paths)>;

    // name: the program's name, the socket's file name in the runtime folder.
    explicit SingleInstance(std::string name);
    // The first instance closes its socket and removes its file.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Decides the role once; later calls answer the same.
    Role Claim();
    Role GetRole() const { return m_role; }
    const std::string& SocketPath() const { return m_socketPath; }
    const std::string& Error() const { return m_error; }

    // Second instance: sends the paths (an empty list asks the first to come forward) and
    // waits for the first to confirm it took them. False, with the reason in Error(), when
    // it does not answer in time or the connection breaks.
    bool HandOff(const std::vector<std::u16string>& paths, std::chrono::milliseconds timeout = kHandOffTimeout);

    // First instance: hand-offs are taken from the toolkit's event loop from now on (the
    // toolkit's application object must exist). Each is confirmed as soon as it is read;
    // the receiver gets it afterwards, on the user-interface thread. False when not First.
    bool Serve(Receiver receiver);
    // Stops taking hand-offs (before the toolkit goes); the socket stays claimed, so later
    // starts wait for an answer that does not come and say so.
    void StopServing();

private:
    class Server;

    std::string m_name;
    std::string m_socketPath;
    std::string m_error;
    Role m_role = Role::Failed;
    bool m_claimed = false;
    int m_listenFd = -1;
    uint64_t m_socketDevice = 0;
    uint64_t m_socketInode = 0;
    std::unique_ptr<Server> m_server;
};

// The wire form, shared by both ends (and by tests that play a peer).
namespace handoff {
// Request: "KYMH", version (u32 1), path count (u32), then per path its length (u32, UTF-16
// units) and its units; all little-endian.
std::string EncodeRequest(const std::vector<std::u16string>& paths);
enum class Decode { Complete, NeedMore, Invalid };
// Reads a whole request from the front of the bytes; `used` is its length.
Decode DecodeRequest(const std::string& bytes, std::vector<std::u16string>& paths, size_t& used);
// Answer: "KYMA" and the number of paths taken (u32).
std::string EncodeAnswer(uint32_t taken);
inline constexpr size_t kAnswerSize = 8;
} // namespace handoff

} // namespace ipc
