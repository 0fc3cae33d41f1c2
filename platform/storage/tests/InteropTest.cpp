// Our files read by python3-olefile, and files of libgsf's "gsf createole" read by us.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <map>

#include "platform/storage/internal/CompoundFile.h"
#include "platform/storage/internal/Objects.h"
#include "platform/storage/tests/StorageTestSupport.h"

namespace {

using namespace storage_test;

constexpr CLSID kRootClass = MakeGuid("09C5C1C7-6AEE-4EF7-AD48-5301E8BC3775");
constexpr CLSID kSubClass = MakeGuid("DA70517F-8F03-403C-B8B2-4D850F81A60D");
const size_t kSizes[] = {0, 1, 4095, 4096, 4097, 2 * 1024 * 1024 + 5};

std::string Python()
{
    const char* configured = std::getenv("KYMAR_PYTHON");
    return configured && *configured ? configured : "/usr/bin/python3";
}

// Runs a shell command; its standard output, and its exit status.
int RunCommand(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t Crc32(const std::vector<uint8_t>& bytes)
{
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// One line per element as the olefile script prints it: "S path size crc" or "D path CLSID".
constexpr const char* kListScript = R"(
import sys, zlib, olefile
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
print('D / ' + ole.root.clsid.upper())
for path in ole.listdir(streams=True, storages=True):
    name = '/'.join(path)
    if ole.get_type(path) == olefile.STGTY_STREAM:
        data = ole.openstream(path).read()
        print('S %s %d %08x' % (name, len(data), zlib.crc32(data) & 0xffffffff))
    else:
        print('D %s %s' % (name, ole.getclsid(path).upper()))
)";

std::string StreamLine(const std::string& path, const std::vector<uint8_t>& bytes)
{
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", Crc32(bytes));
    return "S " + path + " " + std::to_string(bytes.size()) + " " + crc;
}

std::string ClassText(const CLSID& clsid)
{
    std::string text = GuidToNarrowText(clsid);
    return text.substr(1, 36);
}

class Interop : public TempFolder {
protected:
    std::map<std::string, std::string> ListWithOlefile(const std::filesystem::path& file)
    {
        std::filesystem::path script = folder_ / "list.py";
        WriteFile(script, std::vector<uint8_t>(kListScript, kListScript + std::strlen(kListScript)));
        std::string output;
        int status = RunCommand(Python() + " '" + script.string() + "' '" + file.string() + "' 2>&1", output);
        EXPECT_EQ(status, 0) << "python3-olefile could not read the file (is " << Python()
                             << " with python3-olefile installed?):\n"
                             << output;
        std::map<std::string, std::string> lines;
        size_t start = 0;
        while (start < output.size()) {
            size_t end = output.find('\n', start);
            std::string line = output.substr(start, end - start);
            if (line.size() > 2)
                lines[line.substr(2, line.find(' ', 2) - 2)] = line;
            start = end == std::string::npos ? output.size() : end + 1;
        }
        return lines;
    }

    // Streams of every size, a nested storage with a class and a directory large enough for a deep tree.
    std::map<std::string, std::string> WriteSample(IStorage* root)
    {
        std::map<std::string, std::string> expected;
        EXPECT_EQ(WriteClassStg(root, kRootClass), S_OK);
        expected["/"] = "D / " + ClassText(kRootClass);
        Ref<IStorage> sub;
        EXPECT_EQ(root->CreateStorage(u"Sub", kCreate, 0, 0, sub.Put()), S_OK);
        EXPECT_EQ(sub->SetClass(kSubClass), S_OK);
        expected["Sub"] = "D Sub " + ClassText(kSubClass);
        for (size_t size : kSizes) {
            std::string name = "size" + std::to_string(size);
            std::vector<uint8_t> bytes = Pattern(size, static_cast<uint32_t>(size));
            WriteStream(root, Utf8ToUtf16(name).c_str(), bytes);
            expected[name] = StreamLine(name, bytes);
            WriteStream(sub.get(), Utf8ToUtf16(name).c_str(), bytes);
            expected["Sub/" + name] = StreamLine("Sub/" + name, bytes);
        }
        for (int i = 0; i < 150; ++i) {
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
        WriteStream(root.get(), u"size4097", Pattern(9000, 1));
        expected["size4097"] = StreamLine("size4097", Pattern(9000, 1));
        ASSERT_EQ(root->DestroyElement(u"size1"), S_OK);
        expected.erase("size1");
    }
    EXPECT_EQ(ListWithOlefile(folder_ / "ours.stg"), expected);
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
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    std::vector<uint8_t> image = Image(bytes.get());
    ASSERT_EQ(image[26], 4);
    WriteFile(folder_ / "v4.stg", image);
    EXPECT_EQ(ListWithOlefile(folder_ / "v4.stg"), expected);

    Ref<IStorage> back;
    ASSERT_EQ(OpenImage(image, back), S_OK);
    Ref<IStorage> sub;
    ASSERT_EQ(back->OpenStorage(u"Sub", nullptr, kRead, nullptr, 0, sub.Put()), S_OK);
    for (size_t size : kSizes)
        EXPECT_EQ(ReadStream(sub.get(), Utf8ToUtf16("size" + std::to_string(size)).c_str()),
                  Pattern(size, static_cast<uint32_t>(size)));
}

TEST_F(Interop, WeReadWhatGsfWrites)
{
    std::filesystem::path input = folder_ / "input";
    std::filesystem::create_directories(input / "Folder" / "Deeper");
    std::map<std::filesystem::path, std::vector<uint8_t>> files;
    for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{1 << 20}})
        files["top" + std::to_string(size)] = Pattern(size, static_cast<uint32_t>(size) + 7);
    files["Folder/inner"] = Pattern(5000, 11);
    files["Folder/Deeper/leaf"] = Pattern(100, 12);
    for (const auto& [name, bytes] : files)
        WriteFile(input / name, bytes);

    std::string command = "cd '" + input.string() + "' && gsf createole '" + (folder_ / "gsf.ole").string() + "'";
    for (const auto& entry : std::filesystem::directory_iterator(input))
        command += " '" + entry.path().filename().string() + "'";
    std::string output;
    ASSERT_EQ(RunCommand(command + " 2>&1", output), 0) << "gsf createole failed (is libgsf-bin installed?):\n" << output;

    std::u16string path = PathOf("gsf.ole");
    EXPECT_EQ(StgIsStorageFile(path.c_str()), S_OK);
    Ref<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kRead, nullptr, 0, root.Put()), S_OK);
    for (const auto& [name, bytes] : files) {
        Ref<IStorage> folder;
        Ref<IStorage> deeper;
        IStorage* holder = root.get();
        std::string leaf = name.filename().string();
        if (name.string().starts_with("Folder")) {
            ASSERT_EQ(root->OpenStorage(u"Folder", nullptr, kRead, nullptr, 0, folder.Put()), S_OK);
            holder = folder.get();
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
    root.Reset();
    std::map<std::string, std::string> listed = ListWithOlefile(folder_ / "gsf.ole");
    EXPECT_EQ(listed["Added"], StreamLine("Added", Pattern(4500, 13)));
    EXPECT_EQ(listed["top1048576"], StreamLine("top1048576", files["top1048576"]));
}

} // namespace
