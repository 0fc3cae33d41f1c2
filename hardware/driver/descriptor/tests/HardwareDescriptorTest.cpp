// The hardware descriptor: made from a unit, copied, written and read back in both
// versions, counted, made by its class object, and matched against the units of the run.
#include "hardware/driver/descriptor/TVHardwareDescriptor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/containers/SmartPtr.h"
#include "base/persist/BinStream.h"
#include "base/persist/StreamBuffers.h"
#include "framework/interfaces/MessageInterfaces.h"
#include "hardware/driver/links/TVConnection.h"
#include "hardware/driver/scan/tests/ScanTestSupport.h"
#include "hardware/driver/statics/DriverStatics.h"

namespace {

using scan_test::ConnectedUnit;
using Bytes = std::vector<uint8_t>;

// A connection that only knows its kind.
class KindOnlyConnection final : public TVConnection {
public:
    explicit KindOnlyConnection(int32_t kind) { SetConnectionKind(kind); }
    Kel::String NextDevice() override { return {}; }
    bool Execute(LinkCommand&) override { return false; }
    void Reconnect() override {}
    Kel::String LastErrorText() const override { return {}; }
    Kel::String Name() const override { return {}; }
    Kel::String SerialNumber() const override { return {}; }
    Kel::String ProductName() const override { return {}; }
    Kel::String Description() const override { return {}; }
    Kel::String HostText() const override { return {}; }
    Kel::String DriverText() const override { return {}; }
};

// Returns a raw pointer that the test hands to the list of units, which TearDown empties. The unit
// class keeps the default of Identity.
ConnectedUnit* NewUnit(int32_t model, int32_t inputs, int32_t kind)
{
    ConnectedUnit::Identity identity;
    identity.modelCode = model;
    identity.inputs = inputs;
    return new ConnectedUnit(std::make_unique<KindOnlyConnection>(kind), identity);
}

// Lays out each word with its low byte first, as the streams do: 1003 is 0x3EB and becomes EB 03
// 00 00.
Bytes Words(std::initializer_list<uint32_t> words)
{
    Bytes bytes;
    for (uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
    return bytes;
}

Bytes Written(IPersistObject& object)
{
    Kel::MemoryOutBuf buffer(64);
    {
        // The inner scope ends the stream before the buffer is read, so nothing it may still hold
        // back is missed.
        Kel::BinOStream out(&buffer, false);
        EXPECT_EQ(object.Write(&out), S_OK);
    }
    return Bytes(buffer.Data(), buffer.Data() + buffer.Size());
}

HRESULT ReadInto(IPersistObject& object, const Bytes& bytes)
{
    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinIStream in(&buffer, false);
    return object.Read(&in);
}

// Gives a descriptor without a unit, so that FindUnitForDescriptor has to score. Used as a
// temporary, it lives until the end of the full expression, long enough for the call.
Kel::COMPtr<TVHardwareDescriptor> Fresh(int32_t model, int32_t unitClass, int32_t inputs, int32_t kind)
{
    Kel::COMPtr<TVHardwareDescriptor> descriptor(new TVHardwareDescriptor);
    descriptor->SetFields(model, unitClass, inputs, kind);
    return descriptor;
}

class HardwareDescriptor : public ::testing::Test {
protected:
    // The list is shared by the whole process; units left in it would spoil a later test that
    // expects it empty or adds its own.
    void TearDown() override { DriverStatics::Units().RemoveRange(0, DriverStatics::Units().Count(), true); }
};

TEST_F(HardwareDescriptor, TheBestScoringUnitIsFound)
{
    CIArray<DXGlobal>& units = DriverStatics::Units();
    EXPECT_EQ(FindUnitForDescriptor(*Fresh(1001, 2, 4, 5)), nullptr); // no unit
    DXGlobal* usb4 = NewUnit(1001, 4, TVConnection::kUsbKind);
    DXGlobal* scsi16 = NewUnit(1003, 16, TVConnection::kScsiKind);
    // The order matters: on equal scores the unit added first wins, which the last two cases rely
    // on.
    units.Add(usb4);
    units.Add(scsi16);
    struct Case {
        int32_t model, unitClass, inputs, kind;
        DXGlobal* expected;
    };
    // Model 1002 belongs to neither unit, so those rows are decided by inputs and class. The third
    // gives 3 + 2 = 5 for the 16 inputs against -2 + 2 = 0 for the 4.
    const Case cases[] = {
        {1003, 2, 8, 3, scsi16}, // 2 + 5 + 1 against -2 + 2
        {1001, 2, 4, 5, usb4},   // 3 + 5 + 1 against 2 + 2
        {1002, 2, 16, 0, scsi16},
        {1002, 2, 2, 0, usb4},   // 2 + 2 each: the earlier unit
        {1002, 7, 99, 9, usb4},  // -2 each: the first unit
    };
    for (const Case& c : cases) {
        // Names the failing row by one number, for example 1003 * 100 + 8 = 100308; it differs for
        // each row.
        SCOPED_TRACE(c.model * 100 + c.inputs);
        EXPECT_EQ(FindUnitForDescriptor(*Fresh(c.model, c.unitClass, c.inputs, c.kind)), c.expected);
    }
    // A descriptor made from a unit is bound to it, and so is its copy.
    Kel::COMPtr<TVHardwareDescriptor> bound(usb4->CreateDescriptor());
    EXPECT_EQ(bound->ConnectionKind(), TVConnection::kUsbKind);
    EXPECT_EQ(bound->InputCount(), 4);
    Kel::COMPtr<IDravexHardwareDescriptor> copy;
    ASSERT_EQ(bound->Clone(copy.ClearForOutput()), S_OK);
    // The cast down is valid because Clone makes a TVHardwareDescriptor. The count of 1 below
    // shows that the smart pointer took over the caller's reference without adding one.
    auto* copied = static_cast<TVHardwareDescriptor*>(copy.get());
    EXPECT_EQ(copied->BoundUnit(), usb4);
    EXPECT_EQ(copied->ReferenceCount(), 1);
    EXPECT_EQ(FindUnitForDescriptor(*copied), usb4);
    // These fields fit the other unit perfectly, 3 + 5 + 1 = 9, yet the binding decides before any
    // score is taken.
    bound->SetFields(1003, 2, 16, 3);
    EXPECT_EQ(FindUnitForDescriptor(*bound), usb4);
}

TEST_F(HardwareDescriptor, StreamsOfBothVersionsAndANewerOne)
{
    Kel::COMPtr<TVHardwareDescriptor> descriptor = Fresh(1003, 2, 16, 3);
    EXPECT_EQ(Written(*descriptor), Words({2, 1003, 2, 16, 3}));

    Kel::COMPtr<TVHardwareDescriptor> read(new TVHardwareDescriptor);
    // The nines make leftovers visible: a version 1 stream has no input count or connection kind,
    // and both must become 0 rather than keep their old values.
    read->SetFields(9, 9, 9, 9);
    ASSERT_EQ(ReadInto(*read, Words({1, 1001, 2})), S_OK);
    EXPECT_EQ(read->ModelCode(), 1001);
    EXPECT_EQ(read->UnitClass(), 2);
    EXPECT_EQ(read->InputCount(), 0);
    EXPECT_EQ(read->ConnectionKind(), 0);
    // What was read as version 1 is written as version 2, with the two added fields as zeros.
    EXPECT_EQ(Written(*read), Words({2, 1001, 2, 0, 0}));

    // The version is checked before the fields, so the model code from the earlier read survives.
    EXPECT_EQ(ReadInto(*read, Words({3, 1, 2, 3, 4})), TVHardwareDescriptor::kNewerVersion);
    EXPECT_EQ(read->ModelCode(), 1001);
    // The stream ends after the model code, so reading the unit class fails.
    EXPECT_TRUE(FAILED(ReadInto(*read, Words({2, 1000}))));
}

TEST_F(HardwareDescriptor, FacesCountingAndTheClassObject)
{
    auto* descriptor = new TVHardwareDescriptor;
    // A new object starts at 0, so this takes the first reference. QueryInterface adds the second,
    // and the two Release calls below return 1 and 0.
    EXPECT_EQ(descriptor->AddRef(), 1u);
    IPersistObject* persist = nullptr;
    ASSERT_EQ(descriptor->QueryInterface(IPersistObject::iid, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(static_cast<void*>(persist), static_cast<void*>(static_cast<IPersistObject*>(descriptor)));
    // Starts as non-null, so the check shows that a refused interface really clears the output.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(descriptor->QueryInterface(IMessage::iid, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(persist->Release(), 1u);
    EXPECT_EQ(descriptor->Release(), 0u); // deleted (the sanitizer tree sees a leak otherwise)

    IPersistClassObject* classObject = HardwareDescriptorClass();
    IUnknown* outer = reinterpret_cast<IUnknown*>(descriptor);
    void* made = reinterpret_cast<void*>(1);
    // A non-null outer object asks for aggregation, which the class object refuses.
    EXPECT_EQ(classObject->CreateInstance(outer, IDravexHardwareDescriptor::iid, &made), E_FAIL);
    ASSERT_EQ(classObject->CreateInstance(nullptr, IDravexHardwareDescriptor::iid, &made), S_OK);
    static_cast<IDravexHardwareDescriptor*>(made)->Release();

    const Bytes bytes = Words({2, 1000, 2, 2, 5});
    Kel::ByteInBuf buffer(bytes.data(), bytes.size());
    Kel::BinIStream in(&buffer, false);
    IPersistObject* fromStream = nullptr;
    ASSERT_EQ(classObject->CreateFromStream(0, &in, &fromStream), S_OK);
    // The cast goes from the second base back to the whole object and so adjusts the address; it
    // must start from an IPersistObject pointer.
    EXPECT_EQ(static_cast<TVHardwareDescriptor*>(fromStream)->ModelCode(), 1000);
    EXPECT_EQ(static_cast<TVHardwareDescriptor*>(fromStream)->BoundUnit(), nullptr);
    // Gives back the one reference that came with the new object.
    fromStream->Release();
}

} // namespace
