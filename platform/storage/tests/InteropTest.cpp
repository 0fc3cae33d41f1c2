// Our files read by python3-olefile, and files of libgsf's "gsf createole" read by us.
#include <gtest/gtest.h>

#include <map>

#include "platform/storage/internal/CompoundFile.h"
#include "platform/storage/internal/Objects.h"
#include "platform/storage/tests/Olefile.h"
#include "platform/storage/tests/StorageTestSupport.h"
#include "platform/testing/TempFolder.h"

namespace {

using namespace storage_test;

// Exchanges compound files with two other programs, in both directions. WriteSample fills a
// storage and builds, alongside, the lines that olefile should print for it; the tests compare
// whole maps, so a missing or an extra element fails as well. The same sample goes through a
// version 3 and a version 4 file. The last test has gsf pack a folder tree, reads each file back
// from it, then adds a stream and lets olefile read the result.
constexpr CLSID kRootClass = MakeGuid("09C5C1C7-6AEE-4EF7-AD48-5301E8BC3775");
constexpr CLSID kSubClass = MakeGuid("DA70517F-8F03-403C-B8B2-4D850F81A60D");
// The sizes stand around 4096, where a stream moves from the mini stream to sectors of its own.
// The largest is 2097157 bytes, which takes 4097 sectors of 512 and so a chain across more than 32
// FAT sectors.
const size_t kInteropSizes[] = {0, 1, 4095, 4096, 4097, 2 * 1024 * 1024 + 5};

std::string ClassText(const CLSID& clsid)
{
    std::string text = GuidToNarrowText(clsid);
    // Drops the braces around the 36 characters, because olefile prints a CLSID without them.
    return text.substr(1, 36);
}

class Interop : public TempFolderTest {
protected:
    std::map<std::string, std::string> ListWithOlefile(const std::filesystem::path& file)
    {
        // The qualified name is needed: this member hides the function of the same name, and a
        // plain call would find only the member.
        return storage_test::ListWithOlefile(Folder(), file);
    }

    // Streams of every size, a nested storage with a class and a directory large enough for a deep tree.
    std::map<std::string, std::string> WriteSample(IStorage* root)
    {
        std::map<std::string, std::string> expected;
        EXPECT_EQ(WriteClassStg(root, kRootClass), S_OK);
        // The key is the path as it stands in the line, and the root has the path "/".
        expected["/"] = "D / " + ClassText(kRootClass);
        Ref<IStorage> sub;
        EXPECT_EQ(root->CreateStorage(u"Sub", kCreate, 0, 0, sub.Put()), S_OK);
        EXPECT_EQ(sub->SetClass(kSubClass), S_OK);
        expected["Sub"] = "D Sub " + ClassText(kSubClass);
        for (size_t size : kInteropSizes) {
            std::string name = "size" + std::to_string(size);
            // The size is also the seed, so streams of different sizes differ in content and not
            // just in length.
            std::vector<uint8_t> bytes = Pattern(size, static_cast<uint32_t>(size));
            WriteStream(root, Utf8ToUtf16(name).c_str(), bytes);
            expected[name] = StreamLine(name, bytes);
            WriteStream(sub.get(), Utf8ToUtf16(name).c_str(), bytes);
            expected["Sub/" + name] = StreamLine("Sub/" + name, bytes);
        }
        for (int i = 0; i < 150; ++i) {
            // 7919 has no factor in common with 1000, so the 150 names are all different, and they
            // come out of order: Item0, Item919, Item838. The streams are 0 to 149 bytes long and
            // belong in the mini stream.
            std::string name = "Item" + std::to_string(i * 7919 % 1000);
            std::vector<uint8_t> bytes = Pattern(static_cast<size_t>(i), static_cast<uint32_t>(i));
            WriteStream(sub.get(), Utf8ToUtf16(name).c_str(), bytes);
            expected["Sub/" + name] = StreamLine("Sub/" + name, bytes);
        }
        return expected;
    }
};

TEST_F(Interop, OlefileReadsWhatWeWrite)
{
    std::u16string path = PathOf("ours.stg");
    std::map<std::string, std::string> expected;
    {
        Ref<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, root.Put()), S_OK);
        expected = WriteSample(root.get());
        // A second commit over the first exercises sectors taken from a previous image.
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        // These changes follow the commit and get none of their own. The release of root at the
        // end of the scope must leave them in the file.
        WriteStream(root.get(), u"size4097", Pattern(9000, 1));
        expected["size4097"] = StreamLine("size4097", Pattern(9000, 1));
        ASSERT_EQ(root->DestroyElement(u"size1"), S_OK);
        expected.erase("size1");
    }
    EXPECT_EQ(ListWithOlefile(Folder() / "ours.stg"), expected);
}

TEST_F(Interop, OlefileReadsVersionFourFiles)
{
    Ref<ILockBytes> bytes;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Put()), S_OK);
    std::shared_ptr<storage_detail::CompoundFile> file;
    ASSERT_EQ(storage_detail::CompoundFile::Create(bytes.get(), file, 4), S_OK);
    Ref<IStorage> root;
    ASSERT_EQ(storage_detail::MakeRootStorage(file, kCreate, root.Put()), S_OK);
    std::map<std::string, std::string> expected = WriteSample(root.get());
    // root stays open while the image is taken, so the commit has to bring everything into the
    // bytes.
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    std::vector<uint8_t> image = Image(bytes.get());
    // Byte 26 of the header is the low byte of the major version. Without this check a version 3
    // file would pass the rest of the test unnoticed.
    ASSERT_EQ(image[26], 4);
    WriteFile(Folder() / "v4.stg", image);
    EXPECT_EQ(ListWithOlefile(Folder() / "v4.stg"), expected);

    Ref<IStorage> back;
    ASSERT_EQ(OpenImage(image, back), S_OK);
    Ref<IStorage> sub;
    ASSERT_EQ(back->OpenStorage(u"Sub", nullptr, kRead, nullptr, 0, sub.Put()), S_OK);
    // Reads the streams of the nested storage with our own reader, as olefile has checked only its
    // own view of them.
    for (size_t size : kInteropSizes)
        EXPECT_EQ(ReadStream(sub.get(), Utf8ToUtf16("size" + std::to_string(size)).c_str()),
                  Pattern(size, static_cast<uint32_t>(size)));
}

TEST_F(Interop, WeReadWhatGsfWrites)
{
    std::filesystem::path input = Folder() / "input";
    std::filesystem::create_directories(input / "Folder" / "Deeper");
    std::map<std::filesystem::path, std::vector<uint8_t>> files;
    // The last size is 1048576, which gives the name top1048576 used at the end.
    for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{1 << 20}})
        files["top" + std::to_string(size)] = Pattern(size, static_cast<uint32_t>(size) + 7);
    files["Folder/inner"] = Pattern(5000, 11);
    files["Folder/Deeper/leaf"] = Pattern(100, 12);
    for (const auto& [name, bytes] : files)
        WriteFile(input / name, bytes);

    // The cd makes the names relative, so they become elements right under the root. The output
    // lies outside the input folder and cannot be packed into itself.
    std::string command = "cd '" + input.string() + "' && gsf createole '" + (Folder() / "gsf.ole").string() + "'";
    // The iterator does not go down into folders. It gives Folder as one argument, and gsf has to
    // add what is inside.
    for (const auto& entry : std::filesystem::directory_iterator(input))
        command += " '" + entry.path().filename().string() + "'";
    std::string output;
    // 2>&1 puts gsf's error text into output, so the failure message can show it.
    ASSERT_EQ(RunCommand(command + " 2>&1", output), 0) << "gsf createole failed (is libgsf-bin installed?):\n" << output;

    std::u16string path = PathOf("gsf.ole");
    EXPECT_EQ(StgIsStorageFile(path.c_str()), S_OK);
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kRead, nullptr, 0, root.Put()), S_OK);
    for (const auto& [name, bytes] : files) {
        Ref<IStorage> folder;
        Ref<IStorage> deeper;
        // holder only borrows its pointer. folder and deeper live until the end of the pass and
        // keep the storages open for the read.
        IStorage* holder = root.get();
        std::string leaf = name.filename().string();
        if (name.string().starts_with("Folder")) {
            ASSERT_EQ(root->OpenStorage(u"Folder", nullptr, kRead, nullptr, 0, folder.Put()), S_OK);
            holder = folder.get();
            // For Folder/Deeper/leaf both storages are opened in turn, while Folder/inner stops at
            // the first.
            if (name.string().find("Deeper") != std::string::npos) {
                ASSERT_EQ(folder->OpenStorage(u"Deeper", nullptr, kRead, nullptr, 0, deeper.Put()), S_OK);
                holder = deeper.get();
            }
        }
        EXPECT_EQ(ReadStream(holder, Utf8ToUtf16(leaf).c_str()), bytes) << name;
    }

    // The file takes changes and stays readable for olefile.
    root.Reset();
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kReadWrite, nullptr, 0, root.Put()), S_OK);
    WriteStream(root.get(), u"Added", Pattern(4500, 13));
    // The storage must be closed before olefile reads the file, so that the new stream is in it.
    root.Reset();
    std::map<std::string, std::string> listed = ListWithOlefile(Folder() / "gsf.ole");
    EXPECT_EQ(listed["Added"], StreamLine("Added", Pattern(4500, 13)));
    // An old, large stream has to survive the change made beside it.
    EXPECT_EQ(listed["top1048576"], StreamLine("top1048576", files["top1048576"]));
}

} // namespace
