// Writes the seed inputs of the resource fuzzer into the folder named on the command line.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/testing/ForkBuilder.h"

// Exits with 2 for a wrong argument count, 1 when a seed cannot be written, and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    using namespace forkbuilder;
    std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> sample = BuildFork(SampleResources());
    // The seeds start the fuzzer on different paths: a bare fork, a wrapped one, a map without
    // types, a fork with one resource, and raw version bytes without a fork.
    const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
        {"sample.fork", sample},
        {"wrapped.image", WrapInImage(sample)},
        {"no-types.fork", BuildFork({})},
        {"one-vers.fork", BuildFork({{"vers", 1, "v", VersData(0x05, 0x12, 0x60, 0x83, "5.1.2b3", "long\rtext")}})},
        {"vers.raw", VersData(0x10, 0x00, 0x80, 0x01, "10.0r1", "")},
    };
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Tested after the write, so it also catches a file that could not be opened.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", name);
            return 1;
        }
    }
    return 0;
}
