/*
 * Checks the options object through the two ways it is made and stored: directly through Write and
 * Read, and through its class object. Written runs Write on a memory buffer and hands back the
 * bytes after the stream header. The full bytes, header included, are what a reader needs, so
 * tests that read back ask for the whole stream too. The layout is one flag byte followed by an
 * eight-byte interval, and the tests on damaged input cut the stream at points inside that layout.
 */
#include "app/shell/AutoAddDataPadOptions.h"

#include <memory>
#include <vector>

#include "app/shell/tests/DialogTestSupport.h"
#include "base/persist/BinInStreamImpl.h"
#include "base/persist/BinOutStreamImpl.h"
#include "base/persist/BinStream.h"
#include "base/persist/StreamBuffers.h"

namespace {

using Bytes = std::vector<uint8_t>;

class AutoAddDataPadOptionsTest : public testing::Test {
protected:
    AutoAddDataPadOptionsTest() { dialog_test::UseFramework(); }

    // The stream of the object's own Write (after the stream's header).
    static Bytes Written(AutoAddDataPadOptions& options, Bytes* whole = nullptr)
    {
        Kel::MemoryOutBuf buffer(64);
        {
            // The inner block ends the output stream's life before the buffer is read, so no
            // stream is still open on the bytes being copied.
            Kel::BinOutStreamImpl out(&buffer, false, false);
            EXPECT_EQ(options.Write(&out), S_OK);
        }
        const auto* p = reinterpret_cast<const uint8_t*>(buffer.Data());
        if (whole)
            whole->assign(p, p + buffer.Size());
        return Bytes(p + Kel::kHeaderSize, p + buffer.Size());
    }

    static Kel::COMPtr<AutoAddDataPadOptions> Options()
    {
        return Kel::COMPtr<AutoAddDataPadOptions>(new AutoAddDataPadOptions);
    }
};

TEST_F(AutoAddDataPadOptionsTest, TheStreamFormIsAFlagByteAndTheIntervalAsADouble)
{
    const Kel::COMPtr<AutoAddDataPadOptions> fresh = Options();
    // The double is stored low byte first: 3.0 is 0x4008000000000000, so 08 40 comes last.
    EXPECT_EQ(Written(*fresh), (Bytes{0x00, 0, 0, 0, 0, 0, 0, 0x08, 0x40}));  // off, 3.0 s
    TQuonId id = 0;
    fresh->AsMessage()->GetId(&id);
    EXPECT_EQ(id, AutoAddDataPadOptions::StaticClassId());
    EXPECT_NE(id, 0u);
    EXPECT_EQ(id & 0xFFFF, 11u);
    ULONG flags = 0;
    fresh->AsMessage()->GetFlags(&flags);
    EXPECT_EQ(flags & 0x28, 0x28u);

    const Kel::COMPtr<AutoAddDataPadOptions> set = Options();
    set->autoAdd = true;
    set->selectionInterval = 0.5;
    Bytes whole;
    // Here 0.5 is 0x3FE0000000000000, which puts E0 3F at the end.
    EXPECT_EQ(Written(*set, &whole), (Bytes{0x01, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}));

    // Read back through the class object, as a stream of settings is.
    Kel::ByteInBuf buffer(whole.data(), whole.size());
    Kel::BinInStreamImpl in(&buffer, false);
    IPersistObject* made = nullptr;
    EXPECT_EQ(AutoAddDataPadOptionsClass()->CreateFromStream(id, &in, &made), S_OK);
    ASSERT_NE(made, nullptr);
    auto* read = dynamic_cast<AutoAddDataPadOptions*>(made);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->autoAdd);
    EXPECT_EQ(read->selectionInterval, 0.5);
    // Release returning 0 also destroys the object, so read must not be used after this.
    EXPECT_EQ(made->Release(), 0u) << "handed out with one reference";
}

TEST_F(AutoAddDataPadOptionsTest, AStreamCutInsideTheIntervalFailsAndLeavesTheIntervalAsItWas)
{
    const Kel::COMPtr<AutoAddDataPadOptions> source = Options();
    source->autoAdd = true;
    Bytes whole;
    Written(*source, &whole);
    // The cuts leave the flag alone, the flag with three bytes of the double, and the flag with
    // seven of its eight bytes.
    for (size_t kept : {size_t(1), size_t(4), size_t(8)}) {
        Bytes cut(whole.begin(), whole.begin() + Kel::kHeaderSize + kept);
        Kel::ByteInBuf buffer(cut.data(), cut.size());
        Kel::BinInStreamImpl in(&buffer, false);
        const Kel::COMPtr<AutoAddDataPadOptions> target = Options();
        target->selectionInterval = 7.25;
        EXPECT_TRUE(FAILED(target->Read(&in))) << kept;
        // The flag comes first in the stream and is taken before the interval fails, so a failed
        // Read can still change autoAdd.
        EXPECT_TRUE(target->autoAdd);
        EXPECT_EQ(target->selectionInterval, 7.25);
    }
}

TEST_F(AutoAddDataPadOptionsTest, TheClassObjectMakesNoAggregatedObjects)
{
    IPersistClassObject* options = AutoAddDataPadOptionsClass();
    TQuonId classId = 0;
    options->GetClassId(&classId);
    EXPECT_EQ(classId, AutoAddDataPadOptions::StaticClassId());
    void* object = nullptr;
    dialog_test::RecordingHandler outer;
    EXPECT_EQ(options->CreateInstance(&outer, IMessage::iid, &object), E_FAIL);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(options->CreateInstance(nullptr, ISettingsMessage::iid, &object), S_OK);
    ASSERT_NE(object, nullptr);
    // The pointer was asked for as ISettingsMessage, so it must be cast back to that same
    // interface to be released.
    static_cast<ISettingsMessage*>(object)->Release();
}

}  // namespace
