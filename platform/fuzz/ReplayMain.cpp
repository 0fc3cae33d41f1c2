// Stands in for libFuzzer's driver in builds without it: replays every input of the
// given folders or files, then a bounded, seeded run of byte mutations of each one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// The fuzz target linked into this program must define this function.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr int kMutationsPerInput = 300;

std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Run(const std::vector<uint8_t>& input)
{
    // An empty input goes in as null with size 0, so the target meets that case in one fixed form.
    // Its return value is ignored.
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
}

void Mutate(std::vector<uint8_t>& bytes, std::mt19937& rng)
{
    switch (rng() % 4) {
    case 0:
        if (!bytes.empty())
            bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        break;
    case 1:
        // The new length is rng() modulo the old one and so always smaller; a one-byte input
        // becomes empty.
        if (!bytes.empty())
            bytes.resize(rng() % bytes.size());
        break;
    case 2:
        bytes.insert(bytes.begin() + (bytes.empty() ? 0 : rng() % bytes.size()), static_cast<uint8_t>(rng()));
        break;
    default:
        if (bytes.size() >= 4) {
            // Four bytes must fit from this position: 10 bytes allow 0 to 6, and 4 bytes allow
            // just 0.
            size_t at = rng() % (bytes.size() - 3);
            // Either all bits set or a value below 4096, stored low byte first: 291 (0x123)
            // becomes 23 01 00 00.
            uint32_t value = (rng() % 2) ? 0xFFFFFFFFu : static_cast<uint32_t>(rng() % 4096);
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The outer braces hold one empty input, so the target runs 301 times even without arguments,
    // and the count printed at the end includes that input.
    std::vector<std::vector<uint8_t>> inputs{{}};
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file())
                    inputs.push_back(ReadAll(entry.path()));
        } else if (std::filesystem::is_regular_file(arg)) {
            inputs.push_back(ReadAll(arg));
        }
    }
    // The seed is fixed, so the same inputs in the same order meet the same mutations on a rerun.
    std::mt19937 rng(12345);
    for (const auto& input : inputs) {
        Run(input);
        for (int m = 0; m < kMutationsPerInput; ++m) {
            std::vector<uint8_t> mutated = input;
            for (unsigned k = 0, n = 1 + rng() % 4; k < n; ++k)
                Mutate(mutated, rng);
            Run(mutated);
        }
    }
    std::printf("replayed %zu inputs with %d mutations each\n", inputs.size(), kMutationsPerInput);
    return 0;
}
