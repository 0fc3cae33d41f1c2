// The main of test programs that talk over D-Bus: each run gets a private session bus of
// its own (dbus-run-session), so that tests never meet the desktop's bus or each other. The
// same bus stands in for the system bus, where the tests put their stand-ins of system
// services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv)
{
    constexpr const char* kMarker = "KYMAR_PRIVATE_SESSION_BUS";
    if (!std::getenv(kMarker)) {
        ::setenv(kMarker, "1", 1);
        std::vector<char*> words{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i)
            words.push_back(argv[i]);
        words.push_back(nullptr);
        ::execvp(words[0], words.data());
        // Without dbus-run-session the tests that need a bus skip.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", session, 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
