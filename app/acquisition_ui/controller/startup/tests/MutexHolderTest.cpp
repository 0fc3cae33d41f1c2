// The hardware claim between programs: the owner's name in the shared block, read only as far
// as the block goes, and the claim seen from a second holder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/acquisition_ui/controller/startup/MutexHolder.h"
#include "platform/testing/ScopedEnv.h"
#include "platform/testing/TempFolder.h"

namespace {

// Copies the units in the machine's own byte order, which is also how the reader puts them
// together again.
std::vector<uint8_t> Utf16Bytes(std::u16string_view text)
{
    std::vector<uint8_t> bytes(text.size() * 2);
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

TEST(OwnerNameFromBlockTest, ReadsNoFurtherThanTheBlockGoes)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint64_t claimed;
        std::u16string name;
    };
    std::vector<uint8_t> odd = Utf16Bytes(u"Kymar");
    odd.push_back('X');
    // The explicit length keeps the embedded zero, which a plain literal conversion would stop at:
    // 5 + 1 + 5 units make 11, or 22 bytes.
    std::vector<uint8_t> terminated = Utf16Bytes(std::u16string_view(u"Kymar\0Other", 11));
    // Each row sets the mapped bytes against the claimed ones. A claim of 6 bytes covers three
    // units, hence "Kym"; a claim of 1 << 30 is cut back to the 10 bytes mapped.
    const Case cases[] = {
        {"no terminator", Utf16Bytes(u"Kymar"), 10, u"Kymar"},
        {"an odd byte at the end", odd, 11, u"Kymar"},
        {"a size larger than the mapping", Utf16Bytes(u"Kymar"), 1u << 30, u"Kymar"},
        {"a size smaller than the text", Utf16Bytes(u"Kymar"), 6, u"Kym"},
        {"the first zero ends the name", terminated, 22, u"Kymar"},
        {"an empty block", {}, 0, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Kel::OwnerNameFromBlock(c.bytes.data(), c.bytes.size(), c.claimed).View(), c.name) << c.what;
    // A null view gives an empty name although both sizes say 10, so the pointer is tested before
    // any byte is read.
    EXPECT_TRUE(Kel::OwnerNameFromBlock(nullptr, 10, 10).IsEmpty());
}

TEST(MutexHolderTest, ASecondHolderFindsTheClaimAndTheFirstOwnersName)
{
    TempFolder runtime("kymar-claim");
    ASSERT_TRUE(runtime.Made());
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path().string());
    // The process id picks a final letter, so that neighbouring test processes rarely share a
    // name: id 27 gives 27 % 26 = 1, the letter B.
    const Kel::String name(std::u16string_view(u"HolderTest" + std::u16string(1, char16_t(u'A' + ::getpid() % 26))));
    {
        Kel::MutexHolder first(name, Kel::String(u"Kymar"));
        ASSERT_FALSE(first.IsShared());
        EXPECT_EQ(first.OwnerName().View(), u"Kymar");
        // Passes a different name on purpose: if the second holder wrote to the block, the first
        // owner's name would be lost.
        Kel::MutexHolder second(name, Kel::String(u"Other"));
        EXPECT_TRUE(second.IsShared());
        EXPECT_TRUE(second.Block().Existed());
        EXPECT_EQ(second.OwnerName().View(), u"Kymar") << "the second holder writes nothing";
    }
    // With the first holder gone the claim and its block go too.
    Kel::MutexHolder later(name, Kel::String(u"Later"));
    // Both earlier holders ended with the block above, the second before the first, so this one
    // takes the lock and writes its own name.
    EXPECT_FALSE(later.IsShared());
    EXPECT_EQ(later.OwnerName().View(), u"Later");
}

} // namespace
