#include <gtest/gtest.h>

#include <functional>

#include "app/documents/recording/tests/RecordingDocumentFixture.h"
#include "base/persist/StorageStreams.h"

namespace {

using namespace recording_test;

constexpr float kMissingBlockValue = 32767;
constexpr unsigned kNewStream = Kel::OpenMode::out | Kel::OpenMode::trunc | Kel::OpenMode::binary;

void WriteVersionWord(IStorage* file, ULONG word)
{
    Kel::StorageBinOutStream out(file, u"Version", kNewStream);
    out.WriteString(Kel::String(u"Kymar 7.1"));
    out.WriteString(Kel::String(u"Kymar 9.3"));
    out.WriteWord32(word);
    out.Flush();
}

void WriteMapHeader(IStorage* file, const char* text, uint16_t kind)
{
    Kel::StorageBinOutStream out(file, u"Map", kNewStream);
    out.WriteWord16(static_cast<unsigned short>(std::strlen(text) + 1));
    out.WriteBytes(text, static_cast<ULONG>(std::strlen(text) + 1));
    out.WriteWord16(kind);
    out.Flush();
}

void WriteBytes(IStorage* file, const char16_t* name, const std::string& bytes)
{
    Kel::COMPtr<IStream> stream;
    ASSERT_EQ(file->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                 stream.ClearForOutput()),
              S_OK);
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
}

struct Outcome {
    HRESULT code = S_OK;
    std::u16string message;
    bool opened = false;
    size_t segments = 0;
};

TEST_F(RecordingDocumentTest, BadFilesGiveTheirErrors)
{
    struct Case {
        const char* name;
        const char* file;
        std::function<void(IStorage*)> change;
        HRESULT code;
        UINT textId; // 0: no text expected
        const char16_t* contains;
    } const cases[] = {
        {"newer version word", "a.kelkym", [](IStorage* f) { WriteVersionWord(f, 2); }, ToHResult(0x80048210), 57357,
         u"Kymar 9.3"},
        {"kind 1 through settings", "b.kelset", [](IStorage* f) { WriteMapHeader(f, "Kelvane Kymar Data", 1); },
         ToHResult(0x80048210), 19253, nullptr},
        {"another text through settings", "c.kelset", [](IStorage* f) { WriteMapHeader(f, "Kelvane Other Data", 3); },
         ToHResult(0x80048210), 19252, nullptr},
        // The newer format is named with the file's last writer.
        {"newer kind through settings", "d.kelset", [](IStorage* f) { WriteMapHeader(f, "Kelvane Kymar Data", 4); },
         ToHResult(0x80048210), 57357, nullptr},
        {"unreadable map", "e.kelkym", [](IStorage* f) { WriteBytes(f, u"Map", std::string(40, '\x7f')); },
         ToHResult(0x80048200), 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = PathOf(c.file);
        SaveRecording(path, TwoRecords());
        Edit(path, c.change);
        auto document = NewDocument();
        try {
            document->Open(ofRead, PathText(path).c_str());
            ADD_FAILURE() << "opened";
        } catch (const XKel& error) {
            EXPECT_EQ(error.Code(), c.code);
            const std::u16string message(error.Message().View());
            if (c.textId) {
                std::u16string expected(DataFile::Text(c.textId).View());
                if (c.textId == 57357)
                    expected = expected.substr(0, expected.find(u"%1"));
                std::u16string flat = message;
                std::replace(flat.begin(), flat.end(), u'\n', u' ');
                EXPECT_NE(flat.find(expected.substr(0, 30)), std::u16string::npos) << error.what();
                // The format texts come wrapped at 70 columns.
                size_t line = 0;
                for (size_t start = 0; c.textId != 57357 && start <= message.size(); start = line + 1) {
                    line = std::min(message.find(u'\n', start), message.size());
                    EXPECT_LE(line - start, 70u) << error.what();
                }
            }
            if (c.contains) {
                EXPECT_NE(message.find(c.contains), std::u16string::npos) << error.what();
            }
        }
    }
}

TEST_F(RecordingDocumentTest, DamagedSettingsLeaveTheDataReadable)
{
    const fs::path path = PathOf("settings.kelkym");
    SaveRecording(path, TwoRecords());
    Edit(path, [](IStorage* file) {
        file->DestroyElement(u"Settings");
        Kel::COMPtr<IStorage> empty;
        file->CreateStorage(u"Settings", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                            empty.ClearForOutput());
    });
    auto document = OpenDocument(path);
    ASSERT_EQ(boxes.size(), 1u);
    const std::u16string text(boxes[0].text.View());
    EXPECT_EQ(text.find(DataFile::Text(DataFile::kIdsSettingsUnreadable).View()), 0u);
    EXPECT_NE(text.find(DataFile::Text(DataFile::kIdsOnlyDataRead).View()), std::u16string::npos);
    EXPECT_EQ(boxes[0].style & 0xF0, 0x30u);
    EXPECT_EQ(document->GetMemData()->Segments().size(), 2u);
    EXPECT_NE(document->GetSettingsDoc(), nullptr);
}

TEST_F(RecordingDocumentTest, CutFilesGiveAnErrorOrMissingBlocksNeverACrash)
{
    const fs::path good = PathOf("good.kelkym");
    SaveRecording(good, TwoRecords());
    const auto size = fs::file_size(good);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    } const cases[] = {
        {"file cut to half", [size](const fs::path& p) { fs::resize_file(p, size / 2); }},
        {"file cut after its header", [](const fs::path& p) { fs::resize_file(p, 600); }},
        {"short block stream", [](const fs::path& p) { Edit(p, [](IStorage* f) { WriteBytes(f, u"Blocks_0", "\x01\x02\x03"); }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = PathOf(std::string(c.name) + ".kelkym");
        fs::copy_file(good, path);
        c.damage(path);
        auto document = NewDocument();
        try {
            if (!document->Open(ofRead, PathText(path).c_str()))
                continue;
        } catch (const XKel&) {
            continue;
        }
        // What opened reads as its values or as missing blocks (the placeholder's value).
        KymarMemData* data = document->GetMemData();
        for (uint32_t s = 0; s < data->Segments().size(); ++s) {
            float value = 0;
            const HRESULT hr = data->GetValueFloat(1, PackPosition(s, 10), 1, nullptr, &value);
            if (SUCCEEDED(hr) && value != kMissingBlockValue) {
                EXPECT_EQ(value, float(SampleAt(s == 0 ? 0 : 700, 10, 1)));
            }
        }
    }
}

} // namespace
