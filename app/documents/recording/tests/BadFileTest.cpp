/*
 * Saves good recordings, damages the files and checks what the document does when it opens or
 * saves them. A test changes its file inside the storage, through Edit and a callback on IStorage,
 * or as raw bytes, through FileBytes and PutBytes, and then opens it with a fresh document. The
 * outcome is judged by the XKel error thrown, the message boxes the fixture gathers in boxes, and
 * the samples that can still be read. boxes is shared by all steps of a test, so it is cleared
 * wherever messages are counted again. The later tests change a file while a document has it open,
 * or offer paths that are not ordinary files.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <random>

#include "app/data/segments/BlockStreamer.h"

#include "app/documents/recording/tests/RecordingDocumentFixture.h"
#include "base/persist/StorageStreams.h"

namespace {

using namespace recording_test;

// Samples of a missing block read as this value. It is also the largest 16-bit sample, so a
// comparison against it needs recordings whose own samples stay below it.
constexpr float kMissingBlockValue = 32767;
// trunc drops the old content, so a replacement shorter than the saved stream leaves no tail of
// the old data behind it.
constexpr unsigned kNewStream = Kel::OpenMode::out | Kel::OpenMode::trunc | Kel::OpenMode::binary;

// Replaces the Version stream by two writer names and a format word. The two names differ, so a
// message that named the first writer would fail the search for Kymar 9.3.
void WriteVersionWord(IStorage* file, ULONG word)
{
    Kel::StorageBinOutStream out(file, u"Version", kNewStream);
    out.WriteString(Kel::String(u"Kymar 7.1"));
    out.WriteString(Kel::String(u"Kymar 9.3"));
    out.WriteWord32(word);
    out.Flush();
}

// Leaves the Map stream with nothing but its header: length, text and kind. The length counts the
// closing null, so the 18 characters of Kelvane Kymar Data are announced as 19 and followed by 19
// bytes.
void WriteMapHeader(IStorage* file, const char* text, uint16_t kind)
{
    Kel::StorageBinOutStream out(file, u"Map", kNewStream);
    out.WriteWord16(static_cast<unsigned short>(std::strlen(text) + 1));
    out.WriteBytes(text, static_cast<ULONG>(std::strlen(text) + 1));
    out.WriteWord16(kind);
    out.Flush();
}

// Puts raw bytes in place of a stream, or creates it. A literal passed as bytes ends at its first
// zero, so content with zeros needs a string built with its length. A failed ASSERT leaves this
// function, not the test that called it.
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

// Each case rewrites one stream of a good recording and expects Open to throw. Four cases share
// one error code, so it is the text that tells a newer format, a wrong kind and a foreign header
// apart.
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
            // Any return is a failure here, true or false: the error has to arrive as an
            // exception.
            document->Open(ofRead, PathText(path).c_str());
            ADD_FAILURE() << "opened";
        } catch (const XKel& error) {
            EXPECT_EQ(error.Code(), c.code);
            const std::u16string message(error.Message().View());
            if (c.textId) {
                std::u16string expected(DataFile::Text(c.textId).View());
                // The message has its own words where this text has %1, so the comparison stops
                // before the placeholder.
                if (c.textId == 57357)
                    expected = expected.substr(0, expected.find(u"%1"));
                // A break put in by wrapping could fall inside the expected words, so breaks
                // become spaces before the search.
                std::u16string flat = message;
                std::replace(flat.begin(), flat.end(), u'\n', u' ');
                EXPECT_NE(flat.find(expected.substr(0, 30)), std::u16string::npos) << error.what();
                // The format texts come wrapped at 70 columns.
                size_t line = 0;
                // Walks the message line by line. The last line has no break, so find gives npos
                // and min cuts it to the message's size; start then becomes size + 1 and the loop
                // ends. In a message of 5 characters with a break at 2, the lines are 0 to 2 and 3
                // to 5, and start ends at 6.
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

// Here the Settings storage exists but is empty, a different case from its being gone. The data
// has to survive it: one box, both segments, and a settings document that is not null.
TEST_F(RecordingDocumentTest, DamagedSettingsLeaveTheDataReadable)
{
    const fs::path path = PathOf("settings.kelkym");
    SaveRecording(path, TwoRecords());
    Edit(path, [](IStorage* file) {
        // The old storage is removed and an empty one made under its name, so nothing of the saved
        // settings is left inside.
        file->DestroyElement(u"Settings");
        Kel::COMPtr<IStorage> empty;
        file->CreateStorage(u"Settings", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                            empty.ClearForOutput());
    });
    auto document = OpenDocument(path);
    ASSERT_EQ(boxes.size(), 1u);
    const std::u16string text(boxes[0].text.View());
    // Position 0 means the box begins with the settings text; the sentence about the data may
    // stand anywhere after it.
    EXPECT_EQ(text.find(DataFile::Text(DataFile::kIdsSettingsUnreadable).View()), 0u);
    EXPECT_NE(text.find(DataFile::Text(DataFile::kIdsOnlyDataRead).View()), std::u16string::npos);
    // Compares bits 4 to 7 of the style and leaves the rest of it open.
    EXPECT_EQ(boxes[0].style & 0xF0, 0x30u);
    EXPECT_EQ(document->GetMemData()->Segments().size(), 2u);
    EXPECT_NE(document->GetSettingsDoc(), nullptr);
}

// A cut file passes in three ways: Open returns false, Open throws, or it opens and what it reads
// is right. Which of them a given cut leads to is left open; what fails is a wrong value given as
// a good one.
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
        // The good file is saved once and copied, so each kind of damage starts from the same
        // bytes.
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
            // A failed read and the placeholder are both accepted; another value has to be the
            // sample saved at tick 10 of channel 1. The segments start from 0 and 700, so a block
            // taken from the wrong segment shows as a wrong value.
            if (SUCCEEDED(hr) && value != kMissingBlockValue) {
                EXPECT_EQ(value, float(SampleAt(s == 0 ? 0 : 700, 10, 1)));
            }
        }
    }
}

} // namespace

namespace {



// A file's bytes, read and written whole.
std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Renames the element by changing one byte of its name, as a flipped bit does.
void FlipNameOf(IStorage* file, const char16_t* name, const char16_t* newName)
{
    ASSERT_EQ(file->RenameElement(name, newName), S_OK);
}

// The first blob of the first channel zeroed in place: its head then reads as damage.
// Zeros read as records of absent channels and empty lists: a map zeroed from the second
// segment's first channel record on (13 bytes, its present flag, position and kind, before
// the third block's samples per tick, 1.0) reads to its end marks without a fault, its
// stream not all read.
void ZeroTheMapFromTheSecondSegmentsChannels(IStorage* file)
{
    Kel::COMPtr<IStream> stream;
    ASSERT_EQ(file->OpenStream(u"Map", nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, stream.ClearForOutput()), S_OK);
    // The map is read whole, changed in memory and written back at its old length, so the stream's
    // size does not give the damage away.
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::string bytes(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
    ULONG done = 0;
    ASSERT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &done), S_OK);
    // The length is passed because the pattern, the double 1.0 with its low byte first, begins
    // with zero bytes, which would end a plain literal at once.
    const std::string one("\0\0\0\0\0\0\xf0\x3f", 8);
    size_t at = 0;
    for (int block = 0; block < 3; ++block) {
        // Each search begins one byte after the last hit: with matches at 40 and 90, the third is
        // looked for from 91.
        at = bytes.find(one, block == 0 ? 0 : at + 1);
        ASSERT_NE(at, std::string::npos);
    }
    // at is unsigned, so at - 13 must not fall below zero. A third match at 200 zeroes the map
    // from byte 187 to its end.
    ASSERT_GT(at, 13u);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at - 13), bytes.end(), '\0');
    // Reading moved the stream's position to its end; without this seek the changed bytes would be
    // appended after the old map.
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &done), S_OK);
}

// Finds the block stream by its header word in the raw file and zeroes the 32 bytes after it. The
// header word itself stays, so the file is reported as having damaged blocks, not as having none.
void ZeroFirstBlob(const fs::path& path)
{
    std::string bytes = FileBytes(path);
    // The block stream's header word is 0xAA005555 with the version in bits 16-23.
    const std::string word("\x55\x55\x03\xAA", 4);
    // With version 3 the word is 0xAA035555, stored as 55 55 03 AA. A file written with another
    // version does not match, and the ASSERT below ends this function with the file unchanged.
    const size_t at = bytes.find(word);
    ASSERT_NE(at, std::string::npos);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), 32, '\0');
    PutBytes(path, bytes);
}

// A file without its map or blocks must not come up as an empty recording, which could then be
// saved over what is left. Each case wants an exception with its own text and a file that stays
// the same byte for byte.
TEST_F(RecordingDocumentTest, AFileThatLostItsDataIsRefusedNeverOpenedEmpty)
{
    struct Case {
        const char* name;
        std::function<void(IStorage*)> change;
        UINT textId;
    } const cases[] = {
        {"map renamed", [](IStorage* f) { FlipNameOf(f, u"Map", u"Mbp"); }, DataFile::kIdsMapMissing},
        {"blocks renamed", [](IStorage* f) { FlipNameOf(f, u"Blocks_0", u"Blocks_1"); }, DataFile::kIdsBlocksMissing},
        {"map unreadable", [](IStorage* f) { WriteBytes(f, u"Map", std::string(40, '\x7f')); },
         DataFile::kIdsMapUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = PathOf(std::string(c.name) + ".kelkym");
        SaveRecording(path, TwoRecords());
        Edit(path, c.change);
        // Taken after the damage, so the later comparison shows what opening did to the file, not
        // what Edit did.
        const std::string before = FileBytes(path);
        auto document = NewDocument();
        try {
            document->Open(ofRead, PathText(path).c_str());
            ADD_FAILURE() << "opened with " << document->GetMemData()->Segments().size() << " segments";
        } catch (const XKel& error) {
            std::u16string flat(error.Message().View());
            std::replace(flat.begin(), flat.end(), u'\n', u' ');
            const std::u16string expected(DataFile::Text(c.textId).View());
            EXPECT_NE(flat.find(expected.substr(0, 40)), std::u16string::npos) << error.what();
        }
        // Destroyed before the comparison, so a write made while the document closes would be
        // caught too.
        document.reset();
        EXPECT_EQ(FileBytes(path), before);
    }
    // A recording saved empty still opens: it has a map that lists nothing.
    const fs::path empty = PathOf("empty.kelkym");
    SaveRecording(empty, {});
    auto document = OpenDocument(empty);
    EXPECT_TRUE(document->GetMemData()->Segments().empty());
    EXPECT_TRUE(document->PartlyReadReason().IsEmpty());
    EXPECT_TRUE(boxes.empty());
}

// These losses leave enough to open, so the document comes up with one box, both segments and a
// reason in PartlyReadReason. The zeroed map still lists two segments because the zeros begin at
// the second segment's channels, past the start of the segment itself.
TEST_F(RecordingDocumentTest, APartlyReadFileSaysWhatWasLost)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        UINT textId;
    } const cases[] = {
        {"settings gone", [](const fs::path& p) { Edit(p, [](IStorage* f) { f->DestroyElement(u"Settings"); }); },
         DataFile::kIdsSettingsMissing},
        {"first blob zeroed", ZeroFirstBlob, DataFile::kIdsBlocksDamaged},
        {"map zeroed from its middle", [](const fs::path& p) { Edit(p, ZeroTheMapFromTheSecondSegmentsChannels); }, DataFile::kIdsMapDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would find the first one's box as well and count two.
        boxes.clear();
        const fs::path path = PathOf(std::string(c.name) + ".kelkym");
        SaveRecording(path, TwoRecords());
        c.damage(path);
        auto document = OpenDocument(path);
        ASSERT_EQ(boxes.size(), 1u);
        std::u16string flat(boxes[0].text.View());
        std::replace(flat.begin(), flat.end(), u'\n', u' ');
        const std::u16string expected(DataFile::Text(c.textId).View());
        EXPECT_NE(flat.find(expected.substr(0, 20)), std::u16string::npos);
        EXPECT_EQ(document->GetMemData()->Segments().size(), 2u);
        EXPECT_FALSE(document->PartlyReadReason().IsEmpty());
    }
    // A file read whole is not marked.
    boxes.clear();
    const fs::path whole = PathOf("whole.kelkym");
    SaveRecording(whole, TwoRecords());
    EXPECT_TRUE(OpenDocument(whole)->PartlyReadReason().IsEmpty());
    EXPECT_TRUE(boxes.empty());
}

// Damaged copies of a real recording: truncations, bit flips, zeroed clusters, swapped
// 128-byte entries and huge counts. None may crash, hang or open as an empty recording
// without a word; the outcomes are printed for the record.
TEST_F(RecordingDocumentTest, DamagedCopiesAreRefusedOrOpenWithAWordNeverEmptyInSilence)
{
    // Four segments of 900, 1000, 1100 and 1200 ticks with three channels each: 12 pairs of
    // segment and channel that a whole copy must be able to read.
    const fs::path good = PathOf("good.kelkym");
    std::vector<AllChanRef> segments;
    for (int r = 0; r < 4; ++r)
        segments.push_back(SegmentOf(900 + 100 * r, 3, static_cast<int16_t>(1000 * r), kRecordStart, 1000.0 + r * 10));
    SaveRecording(good, segments);
    const std::string original = FileBytes(good);
    // The damage needs room: a cut keeps at least 512 bytes, and a zeroed cluster takes 512.
    ASSERT_GT(original.size(), 4096u);

    std::vector<int> announced;
    // The callback refers to the local vector, so the previous announcer has to be put back before
    // this test returns.
    const BlockStreamAnnouncer previous =
        SetBlockStreamAnnouncer([&announced](const Kel::String&) { announced.push_back(1); });
    // The fixed seed makes runs repeatable: while the saved file keeps its size, copy i gets the
    // same damage at the same place each time, and a number from the printed lines can be tried
    // again.
    std::mt19937 random(20261218);
    // Gives 0 to n - 1. n is a divisor and must not be 0.
    auto below = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    std::map<std::string, int> outcomes;
    constexpr int kCopies = 2000;
    for (int i = 0; i < kCopies; ++i) {
        std::string bytes = original;
        // The kind of damage follows from i, which gives 400 copies of each kind.
        switch (i % 5) {
        // The new length runs from 512 to one byte less than the whole: for 10000 bytes, 512 to
        // 9999.
        case 0: bytes.resize(512 + below(bytes.size() - 512)); break;
        case 1:
            // One to four single bits are flipped. Two flips of the same bit undo each other, so a
            // copy can come out undamaged.
            for (int flips = 1 + static_cast<int>(below(4)); flips > 0; --flips)
                bytes[below(bytes.size())] ^= static_cast<char>(1u << below(8));
            break;
        case 2: {
            // The division drops a partial cluster at the end: 5000 bytes give indexes 0 to 8, and
            // the last of these ends at 4608.
            const size_t cluster = 512 * below(bytes.size() / 512);
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(cluster), std::min<size_t>(512, bytes.size() - cluster), '\0');
            break;
        }
        case 3: {
            // Both offsets are multiples of 128 among the whole entries of the file, so neither
            // range runs past its end.
            const size_t a = 128 * below(bytes.size() / 128), b = 128 * below(bytes.size() / 128);
            std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(a), bytes.begin() + static_cast<std::ptrdiff_t>(a + 128),
                             bytes.begin() + static_cast<std::ptrdiff_t>(b));
            break;
        }
        default: {
            // An aligned 32-bit word becomes 0xFFFFFFFF, so a count stored there turns huge, or -1
            // if it is read as signed.
            const size_t at = 4 * below(bytes.size() / 4);
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 4, '\xff');
            break;
        }
        }
        const fs::path path = PathOf("copy" + std::to_string(i) + ".kelkym");
        PutBytes(path, bytes);
        // Boxes and announcements start afresh for each copy, so a message counts for the copy
        // that caused it.
        boxes.clear();
        announced.clear();
        ResetDamageAnnouncements();
        std::string outcome;
        {
            auto document = NewDocument();
            bool opened = false;
            try {
                // A plain false is counted as refused without looking for a text; an exception has
                // to bring words of its own, words for its code, or a box.
                opened = document->Open(ofRead, PathText(path).c_str());
                if (!opened)
                    outcome = "refused";
            } catch (const XKel& error) {
                // The document manager shows the file's name with the error's own text.
                const bool worded = !error.Message().IsEmpty() || !Kel::ErrorText(nullptr, error.Code()).IsEmpty();
                outcome = worded || !boxes.empty() ? "refused" : "refused without a text";
                if (!worded)
                    std::cout << "copy " << i << ": code " << std::hex << error.Code() << std::dec << "\n";
            }
            if (opened) {
                // Taken before the samples are read, so it tells what Open said. What the reads
                // below bring to light is counted through announced.
                const bool told = !boxes.empty();
                KymarMemData* data = document->GetMemData();
                size_t lostBlocks = 0;
                for (uint32_t s = 0; s < data->Segments().size(); ++s) {
                    // One sample, at tick 1, is asked for in each block; that is enough to have
                    // the block read.
                    for (int32_t c = 0; c < 3; ++c) {
                        float value = 0;
                        const HRESULT got = data->GetValueFloat(1, PackPosition(s, 1), c, nullptr, &value);
                        // Every segment of the original has every channel: no value (S_FALSE) is lost too.
                        if (got != S_OK || value == kMissingBlockValue)
                            ++lostBlocks;
                    }
                }
                // Goes from the heaviest loss to none. A copy with 3 of 4 segments, no box and one
                // announcement ends as opened partly, told when read.
                if (data->Segments().empty())
                    outcome = told ? "opened empty with a message" : "opened empty in silence";
                else if (data->Segments().size() < segments.size() || lostBlocks > 0)
                    // Blocks whose samples fail their check word are found when read, and told then.
                    outcome = told                ? "opened partly with a message"
                              : !announced.empty() ? "opened partly, told when read"
                                                   : "opened partly in silence";
                else
                    outcome = told ? "opened whole with a message" : "opened whole";
                if (outcome == "opened partly in silence")
                    std::cout << "copy " << i << " (damage " << i % 5 << "): " << data->Segments().size() << " segments, "
                              << lostBlocks << " blocks lost\n";
            }
        }
        ++outcomes[outcome];
        // The document's scope has ended above, so it no longer uses the file.
        fs::remove(path);
    }
    SetBlockStreamAnnouncer(previous);
    boxes.clear();
    std::string summary;
    for (const auto& [name, count] : outcomes)
        summary += name + ": " + std::to_string(count) + "\n";
    std::cout << "damaged copies by outcome\n" << summary;
    // Looking up an outcome that did not occur adds it with 0, which is the value wanted here. The
    // summary is built earlier and so lists just the outcomes that were met.
    EXPECT_EQ(outcomes["opened empty in silence"], 0) << summary;
    EXPECT_EQ(outcomes["opened partly in silence"], 0) << summary;
    EXPECT_EQ(outcomes["refused without a text"], 0) << summary;
}

} // namespace

namespace {

// SaveAsFile may return false or throw; both leave saved false. Either way the user gets one box
// and no file remains under the new name, since a part-written copy could be taken for a good one.
TEST_F(RecordingDocumentTest, AFileCutUnderTheOpenDocumentFailsSaveAsNeverLeavesADamagedCopy)
{
    const fs::path path = PathOf("cut under.kelkym");
    SaveRecording(path, {SegmentOf(15000, 2, 0, kRecordStart), SegmentOf(15000, 2, 700, kRecordStart, 2000)});
    auto document = OpenDocument(path);
    // Another program cuts the file the document reads its blocks from.
    ASSERT_EQ(std::system(("truncate -s 2048 '" + path.string() + "'").c_str()), 0);
    const fs::path copy = PathOf("copy.kelkym");
    bool saved = false;
    try {
        saved = document->SaveAsFile(PathText(copy), false, 0, 0);
    } catch (const XKel&) {
        // Told in its box.
    }
    EXPECT_FALSE(saved);
    EXPECT_FALSE(fs::exists(copy));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(std::u16string(boxes[0].text.View()).find(u"cut or rewritten by another program"), std::u16string::npos);
    boxes.clear();
}

// Answering No must leave three things as they were: the other program's file, the document's
// unsaved state and its data. Answering Yes then lets the same kind of save replace the foreign
// file.
TEST_F(RecordingDocumentTest, AFileReplacedUnderTheOpenDocumentIsOverwrittenOnlyWhenTheUserSays)
{
    const fs::path path = PathOf("replaced under.kelkym");
    SaveRecording(path, TwoRecords());
    auto document = OpenDocument(path);
    document->SetDirty(true);
    // Another program writes its own file and renames it over the open one.
    const fs::path theirs = PathOf("theirs.tmp");
    {
        std::ofstream out(theirs, std::ios::binary);
        out << "another program's file";
    }
    ASSERT_EQ(std::system(("mv '" + theirs.string() + "' '" + path.string() + "'").c_str()), 0);
    // While the box is up, other programs asking see the document as it was: unsaved.
    bool dirtyUnderTheBox = false;
    std::u16string pathUnderTheBox;
    // Stands in for the fixture's box so that the document can be asked for its shown state in the
    // middle of Commit. The call is added to boxes by hand, because the fixture's own function
    // does not run meanwhile.
    const Kel::AppMessageBoxFunction fixtureBoxes = Kel::SetAppMessageBox([&](const Kel::MessageBoxCall& call) {
        dirtyUnderTheBox = document->ShownDirty();
        pathUnderTheBox = document->ShownPath();
        boxes.push_back({call.text, call.style});
        return 7; // No
    });
    bool saved = false;
    try {
        saved = document->Commit();
    } catch (const XKel&) {
    }
    // The lambda refers to locals of this test, and the Yes part below needs the fixture's
    // function, which replies with answer.
    Kel::SetAppMessageBox(fixtureBoxes);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(dirtyUnderTheBox);
    EXPECT_EQ(pathUnderTheBox, std::u16string(PathText(path).View()));
    EXPECT_TRUE(document->IsDirty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(std::u16string(boxes[0].text.View()).find(u"replaced by another program"), std::u16string::npos);
    EXPECT_EQ(FileBytes(path), "another program's file");
    // Saved elsewhere, the document still has all its data, read from the file it opened.
    const fs::path copy = PathOf("copy.kelkym");
    EXPECT_TRUE(document->SaveAsFile(PathText(copy), false, 0, 0));
    document.reset();
    auto again = OpenDocument(copy);
    ASSERT_EQ(again->GetMemData()->Segments().size(), 2u);
    float value = 0;
    // Tick 10 of channel 1 in the second segment, whose samples start from 700: a value that a
    // file with lost or mixed blocks would not give.
    EXPECT_EQ(again->GetMemData()->GetValueFloat(1, PackPosition(1, 10), 1, nullptr, &value), S_OK);
    EXPECT_EQ(value, float(SampleAt(700, 10, 1)));
    // Yes overwrites.
    boxes.clear();
    answer = 6;
    again->SetDirty(true);
    // path still holds the other program's file, and the name theirs is free since mv took it
    // away. The copy is renamed over the file that again has open.
    fs::copy_file(path, theirs);
    fs::rename(theirs, copy);
    EXPECT_TRUE(again->Commit());
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_NE(FileBytes(copy), "another program's file");
    boxes.clear();
}

} // namespace

namespace {

// Opening a pipe that has no writer can wait without end, and /dev/zero has no end to read to, so
// these paths have to be refused by what they are before their content is read.
TEST_F(RecordingDocumentTest, APipeAFolderOrANameTooLongIsRefusedAtOpenNeverRead)
{
    const fs::path folder = PathOf("a folder.kelkym");
    fs::create_directory(folder);
    const fs::path pipe = PathOf("a pipe.kelkym");
    ASSERT_EQ(std::system(("mkfifo '" + pipe.string() + "'").c_str()), 0);
    // One name of 307 characters, more than the 255 bytes common file systems allow for a single
    // name.
    const std::string longName = PathOf(std::string(300, 'x') + ".kelkym").string();
    std::string deep = m_folder.Path().string();
    // Here each folder name is short enough and the whole path is too long. A step adds 201
    // characters: from 20 characters it takes 25 steps to reach 5045. The folders are not created;
    // the path is just a string.
    while (deep.size() < 5000)
        deep += "/" + std::string(200, 'd');
    deep += "/a.kelkym";
    struct Case {
        std::string path;
        const char16_t* says;
    } const cases[] = {
        {folder.string(), u"not a file"},
        {pipe.string(), u"not a file"},
        {"/dev/zero", u"not a file"},
        {longName, u"longer than the system allows"},
        {deep, u"longer than the system allows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 80));
        auto document = NewDocument();
        try {
            document->Open(ofRead, PathText(c.path).c_str());
            ADD_FAILURE() << "opened";
        } catch (const XKel& error) {
            const std::u16string message(error.Message().View());
            EXPECT_NE(message.find(c.says), std::u16string::npos) << error.what();
            // The name is shown cut short, never whole.
            EXPECT_LT(message.size(), 400u);
        }
        // The same reason has to be available without a document, from the path alone.
        const Kel::String why = UnreadableFileReason(PathText(c.path));
        EXPECT_NE(std::u16string(why.View()).find(c.says), std::u16string::npos);
    }
    // The refusals reach the caller as exceptions, with no box besides.
    EXPECT_TRUE(boxes.empty());
}

} // namespace
