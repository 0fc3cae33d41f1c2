/*
 * Checks the two ways a settings text leaves its counted holder: through MakeUnique, which gives a
 * pointer an object of its own, and through the binary stream. The second test writes an image,
 * reads it back, then alters one byte of a copy to see it refused.
 */
#include <gtest/gtest.h>

#include "app/data/blocks/SettingsRep.h"
#include "base/errors/ResultCodes.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/StreamBuffers.h"

namespace {

using DataSettings::SettingsRep;

TEST(SettingsRep, CloneHasItsOwnCountAndSharesTheText)
{
    RefCountPtr<SettingsRep> shared(new SettingsRep(Kel::String(u"gain=2")));
    RefCountPtr<SettingsRep> other = shared;
    EXPECT_EQ(shared->refCount, 2);
    SettingsRep* before = shared.get();
    // Two pointers share the object, so shared moves to a clone and gives up its reference; both
    // counts end at 1.
    MakeUnique(shared);
    EXPECT_NE(shared.get(), before);
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_EQ(other->refCount, 1);
    EXPECT_EQ(shared->Text().c_str(), other->Text().c_str());  // one string, shared
    MakeUnique(shared);
    EXPECT_EQ(shared->refCount, 1);  // already its own
}

TEST(SettingsRep, StreamFormIsVersionOneAndTheString)
{
    Kel::MemoryOutBuf buffer(64);
    {
        Kel::BinOutStreamImpl out(&buffer, false, false);
        ASSERT_EQ(SettingsRep(Kel::String(u"mode=ac")).Write(&out), S_OK);
        out.Flush();
    }
    const std::vector<uint8_t> image(buffer.Data(), buffer.Data() + buffer.Size());
    // After the 16-byte stream header: the version word, then the string form.
    ASSERT_GE(image.size(), 24u);
    EXPECT_EQ(image[16], 1);
    EXPECT_EQ(image[20], 0x01);
    EXPECT_EQ(image[23], 0x80);

    Kel::ByteInBuf in(image.data(), image.size());
    Kel::BinInStreamImpl stream(&in, false);
    SettingsRep read;
    ASSERT_EQ(read.Read(&stream), S_OK);
    EXPECT_EQ(read.Text(), Kel::String(u"mode=ac"));

    std::vector<uint8_t> newer = image;
    // Byte 16 is the low byte of the version word, so the copy claims version 2 while the text
    // after it is unchanged.
    newer[16] = 2;
    Kel::ByteInBuf newerIn(newer.data(), newer.size());
    Kel::BinInStreamImpl newerStream(&newerIn, false);
    EXPECT_EQ(read.Read(&newerStream), Kel::KEL_E_NEWERVERSION);
}

} // namespace
