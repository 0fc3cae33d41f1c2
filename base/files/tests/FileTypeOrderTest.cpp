/*
 * Checks that SortFileTypes orders objects by the number they report through ISaveAsFileType,
 * keeps equal numbers in their given order and ranks an object without that interface as 100.
 */
#include "base/files/FileTypeOrder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The objects live on the test's stack, so the reference counts are constants and nothing is
// deleted.
class FileType : public ISaveAsFileType {
public:
    explicit FileType(int order) : order_(order) {}
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        // A negative order doubles as the mark of an object that lacks the interface.
        if (order_ < 0 || (riid != ISaveAsFileType::iid && riid != IID_IUnknown)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT ReservedSlot() override { return S_OK; }
    int GetOrderNumber() override { return order_; }

private:
    int order_;
};

TEST(FileTypeOrder, SortsByOrderNumberStably)
{
    FileType a(300), b(5), c(-1 /* lacks the interface: 100 */), d(100), e(5);
    std::vector<IUnknown*> types{&a, &b, &c, &d, &e};
    Kel::SortFileTypes(types);
    // c counts as 100 and stays ahead of d, which reports 100.
    EXPECT_EQ(types, (std::vector<IUnknown*>{&b, &e, &c, &d, &a}));
}

} // namespace
