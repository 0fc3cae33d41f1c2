/*
 * Sets up the units for the test framework, pins the number separators and builds or reads stream
 * bytes in memory. StreamImage starts an image, PutString appends to it, and Read opens the result
 * as a stream.
 */
#include "app/data/units/tests/UnitsFixture.h"

#include "base/number/NumberText.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/QuonClassObject.h"
#include "platform/com/CodePage.h"
#include "platform/locale/UserLocale.h"

namespace units_test {

namespace {
constexpr uint32_t kFirstTableFormat = 6;
constexpr uint32_t kFirstTaggedStringFormat = 10;
} // namespace

void AddUnits(quon_test::FrameworkServices& framework)
{
    RegisterModuleClassObjects(&framework.objects);
    UnitConvert::InstallUnitsLibrary();
}

PinnedLocale::PinnedLocale(const char16_t* decimal, const char16_t* list)
{
    locale::UserLocale settings = locale::ClassicLocale();
    settings.decimalSeparator = decimal;
    settings.listSeparator = list;
    locale::SetUserLocaleOverride(settings);
    LocaleInfo::Rebuild();
}

// Goes back to the classic locale, not to the one before, so an inner pin does not restore an
// outer one with other separators.
PinnedLocale::~PinnedLocale()
{
    locale::SetUserLocaleOverride(locale::ClassicLocale());
    LocaleInfo::Rebuild();
}

std::string Text(const Kel::String& text) { return Utf16ToUtf8(text.View()); }

std::string Text(IAutoKelString* text)
{
    // Takes hold of the string before the caller's reference is given up, so callers must not
    // release it again.
    const Kel::String held(text);
    if (text)
        text->Release();
    return Text(held);
}

ByteBuilder StreamImage(uint32_t format)
{
    ByteBuilder bytes;
    if (format > 1)
        bytes.U32(Kel::HeaderWord(format));
    if (format >= kFirstTableFormat)
        bytes.U32(Kel::kTableMode).U32(0).U32(0);
    return bytes;
}

ByteBuilder& PutString(ByteBuilder& bytes, uint32_t format, const std::u16string& text)
{
    if (format < kFirstTaggedStringFormat) {
        const std::string narrow = Utf16ToUtf8(text);
        return bytes.U32(static_cast<uint32_t>(narrow.size()) + 1).Raw(narrow.data(), narrow.size()).U8(0);
    }
    // For mV the words are the tag, 3 and 0xFFFFFFFD, the last two adding up to zero in 32 bits.
    // Older formats count UTF-8 bytes instead, also with the terminator.
    const uint32_t length = static_cast<uint32_t>(text.size()) + 1;
    return bytes.U32(0x80000001).U32(length).U32(0u - length).Text16(text).U16(0);
}

Kel::BinInStreamImpl& UnitsTest::Read(const Bytes& bytes)
{
    // Each layer points into the one before; separate heap objects keep those addresses valid when
    // the vectors grow.
    m_kept.push_back(std::make_unique<Bytes>(bytes));
    m_buffers.push_back(std::make_unique<Kel::ByteInBuf>(m_kept.back()->data(), m_kept.back()->size()));
    m_streams.push_back(std::make_unique<Kel::BinInStreamImpl>(m_buffers.back().get(), false, fw.Services()));
    return *m_streams.back();
}

} // namespace units_test
