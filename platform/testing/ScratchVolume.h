#pragma once
// A small file system of its own for a test, to fill up or to keep large files off the
// disk: a tmpfs of the given size mounted in a forked child that has a mount namespace
// of its own, so the mount is seen by nobody else and goes with the child.
//
//   ScratchVolumeOutcome run = RunOnScratchVolume(6 << 20, [](const std::filesystem::path& volume) {
//       ... return failures ? "what went wrong" : "";
//   });
//   if (!run.mounted)
//       GTEST_SKIP() << run.message;
//   EXPECT_EQ(run.message, "");
//
// Mounting needs the right to make a mount namespace (root, or a user namespace where
// that is allowed); where it is missing the body does not run.
#include <sched.h>
#include <sys/mount.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/testing/ChildProcess.h"
#include "platform/testing/TempFolder.h"

struct ScratchVolumeOutcome {
    bool mounted = false;
    int code = -1;        // the child's exit code, or 128 + signal
    std::string message;  // the body's text, or why nothing could be mounted
};

inline ScratchVolumeOutcome RunOnScratchVolume(uint64_t bytes,
                                               const std::function<std::string(const std::filesystem::path&)>& body)
{
    static const std::string kUnavailable = "\x01";
    TempFolder mountPoint("kymar-volume");
    ScratchVolumeOutcome outcome;
    if (!mountPoint.Made()) {
        outcome.message = "cannot make a folder to mount on";
        return outcome;
    }
    const std::filesystem::path path = mountPoint.Path();
    ChildOutcome child = RunInChild([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0)
            return kUnavailable + "cannot make a mount namespace: " + std::strerror(errno);
        // Mounts made here must not reach the namespace the test runs in.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return kUnavailable + "cannot make the mounts private: " + std::strerror(errno);
        std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("kymar-test", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            return kUnavailable + "cannot mount a tmpfs: " + std::strerror(errno);
        return body(path);
    });
    outcome.code = child.code;
    outcome.mounted = child.message.rfind(kUnavailable, 0) != 0;
    outcome.message = outcome.mounted ? child.message : child.message.substr(kUnavailable.size());
    if (outcome.mounted && child.code != 0)
        outcome.message += "\nthe child ended with " + std::to_string(child.code);
    return outcome;
}
