/*
 * Checks how UnwrapProgramFileImage narrows a pointer and size to the resource data wrapped in a
 * program file. WrapInImage builds a good file, and the refusal cases then spoil one field of it
 * with PutLE. The function returns true both for an unwrapped image and for a buffer without the
 * program-file marks, so a caller sees the difference only in the changed pointer and size.
 */
#include "base/resfile/ProgramFileImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/ForkBuilder.h"

namespace {

using namespace forkbuilder;

const std::vector<uint8_t> kInner = Bytes("an image wrapped in a program file");

TEST(ProgramFileImage, AWrappedImageIsFoundInPlace)
{
    for (uint32_t virtualAddress : {0x1000u, 0u}) {
        const std::vector<uint8_t> file = WrapInImage(kInner, virtualAddress);
        const uint8_t* image = file.data();
        size_t size = file.size();
        ASSERT_TRUE(UnwrapProgramFileImage(image, size));
        EXPECT_EQ(std::vector<uint8_t>(image, image + size), kInner);
        EXPECT_GE(image, file.data());
        EXPECT_LE(image + size, file.data() + file.size());
    }
}

TEST(ProgramFileImage, ABufferWithoutTheMarksIsLeftAsItIs)
{
    std::vector<uint8_t> onlyMz = Bytes("MZ but no signature where one belongs");
    // Zero padding to 100 bytes brings the four-byte header offset at 60 inside the buffer, where
    // it reads 0 and so leads back to the MZ text instead of a signature.
    onlyMz.resize(100, 0);
    for (const std::vector<uint8_t>& bytes : {kInner, onlyMz, std::vector<uint8_t>{'M', 'Z'}, std::vector<uint8_t>{}}) {
        const uint8_t* image = bytes.data();
        size_t size = bytes.size();
        EXPECT_TRUE(UnwrapProgramFileImage(image, size));
        EXPECT_EQ(image, bytes.data());
        EXPECT_EQ(size, bytes.size());
    }
}

TEST(ProgramFileImage, AProgramFileOfAnotherLayoutIsRefused)
{
    struct Case {
        const char* name;
        size_t at;
        uint32_t value;
        int width;
    };
    const Case cases[] = {
        {"two sections", 64 + 6, 2, 2},
        {"two named entries", 512 + 12, 2, 2},
        {"no numbered entry", 512 + 14, 0, 2},
        {"entry past the end", 512 + 132, 0x7FFFFFFF, 4},
        {"entry before the section", 512 + 128, 0x0FFF, 4},
        {"section data past the end", 64 + 24 + 224 + 20, 0xFFFFFF00, 4},
        {"section table past the end", 64 + 20, 0xFFFF, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = WrapInImage(kInner);
        PutLE(file, c.at, c.value, c.width);
        const uint8_t* image = file.data();
        size_t size = file.size();
        EXPECT_FALSE(UnwrapProgramFileImage(image, size));
    }
    // Cut short inside its resource directory.
    std::vector<uint8_t> cut = WrapInImage(kInner);
    // The data entry starts at 512 + 128 and its first field is four bytes wide, so this cut
    // leaves half of that field.
    cut.resize(512 + 130);
    const uint8_t* image = cut.data();
    size_t size = cut.size();
    EXPECT_FALSE(UnwrapProgramFileImage(image, size));
}

} // namespace
