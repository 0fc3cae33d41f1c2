/*
 * Turns a tree of keys and values into lines of text and back. Serialise writes a header with a
 * generation number, then WriteKey goes depth first and gives a key one bracketed path line
 * followed by its value lines. Parse reads the lines in order, remembers the current key for the
 * value lines that follow, and merges repeated values once all lines are read. Names are escaped
 * to printable ASCII, so the characters that give a line its structure cannot appear raw inside
 * them. Name comparison ignores case, but the first spelling is kept.
 */
#include "platform/registry/internal/HiveText.h"

#include <charconv>
#include <unordered_map>

#include "platform/crt/WideChar.h"

namespace registry_detail {
namespace {

// Parse refuses text that does not start with this, so changing it makes existing hive files
// unreadable.
constexpr std::string_view kFileHeader = "KymarRegistry 1";
constexpr uint64_t kMaxType = 0xFFFFFFFFull;
// Ten digits are enough for 4294967295, and even 9999999999 fits the 64-bit sum before the range
// check.
constexpr size_t kMaxTypeDigits = 10;
// A value really named "@" is written as %0040, so the two cannot be confused.
constexpr char kDefaultValueName[] = "@";

// A colon may stay raw because ParseValueLine looks for it only after the '='. A space, 0x20, is
// escaped.
bool NeedsEscape(char16_t c)
{
    return c < 0x21 || c > 0x7E || c == '%' || c == '[' || c == ']' || c == '=' || c == '\\' || c == '@';
}

// Works on single UTF-16 units: "a b" becomes a%0020b, and a surrogate pair becomes two escapes,
// so even an unpaired surrogate survives the round trip.
void AppendEscaped(std::string& out, std::u16string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (char16_t c : text) {
        if (!NeedsEscape(c)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        out.push_back('%');
        for (int shift = 12; shift >= 0; shift -= 4)
            out.push_back(kHex[(c >> shift) & 0xF]);
    }
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Refuses raw characters that AppendEscaped would have escaped. After a failure the output may
// hold the part decoded so far.
bool Unescape(std::string_view text, std::u16string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '%') {
            if (NeedsEscape(static_cast<unsigned char>(c)))
                return false;
            out.push_back(static_cast<char16_t>(c));
            continue;
        }
        // The fourth digit must exist: %00F6 has size 5 and passes at i = 0, %00F has size 4 and
        // fails.
        if (i + 4 >= text.size())
            return false;
        char16_t unit = 0;
        for (int k = 1; k <= 4; ++k) {
            int d = HexValue(text[i + k]);
            if (d < 0)
                return false;
            unit = static_cast<char16_t>(unit * 16 + d);
        }
        out.push_back(unit);
        i += 4;
    }
    return true;
}

// The path is one buffer shared by the whole recursion, and a call leaves it as it found it. The
// root has an empty path and is written as [].
void WriteKey(std::string& out, const Key& key, std::u16string& path)
{
    out += '[';
    // Runs one step past the end to flush the last name. Names are escaped one by one, so the
    // backslashes between them stay raw.
    for (size_t i = 0, start = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == u'\\') {
            AppendEscaped(out, std::u16string_view(path).substr(start, i - start));
            if (i != path.size())
                out += '\\';
            start = i + 1;
        }
    }
    out += "]\n";
    static const char kHex[] = "0123456789abcdef";
    for (const auto& v : key.values) {
        if (v.name.empty())
            out += kDefaultValueName;
        else
            AppendEscaped(out, v.name);
        out += '=';
        out += std::to_string(v.type);
        out += ':';
        for (BYTE b : v.data) {
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        }
        out += '\n';
    }
    for (const auto& [folded, child] : key.subkeys) {
        size_t mark = path.size();
        if (!path.empty())
            path += u'\\';
        path += child->name;
        WriteKey(out, *child, path);
        // Cuts the path back to this key's own before the next child is added.
        path.resize(mark);
    }
}

// Values are appended as they are read; a name met twice (only a hand-edited file has
// that) keeps its first place and its last data.
bool ParseValueLine(std::string_view line, Key& key)
{
    // The first '=' ends the name, since names escape it. In a:b=1:00 the colon search starts at
    // the '=', so the name is a:b, the type 1 and the data one zero byte.
    size_t eq = line.find('=');
    size_t colon = line.find(':', eq == std::string_view::npos ? 0 : eq);
    if (eq == std::string_view::npos || colon == std::string_view::npos)
        return false;
    Value v;
    std::string_view name = line.substr(0, eq);
    if (name != kDefaultValueName && (name.empty() || !Unescape(name, v.name)))
        return false;
    std::string_view type = line.substr(eq + 1, colon - eq - 1);
    if (type.empty() || type.size() > kMaxTypeDigits)
        return false;
    uint64_t t = 0;
    for (char c : type) {
        if (c < '0' || c > '9')
            return false;
        t = t * 10 + static_cast<uint64_t>(c - '0');
    }
    if (t > kMaxType)
        return false;
    v.type = static_cast<DWORD>(t);
    std::string_view hex = line.substr(colon + 1);
    if (hex.size() % 2 != 0)
        return false;
    v.data.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        v.data.push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    // Added only after all checks, so a bad line leaves the key unchanged.
    key.values.push_back(std::move(v));
    return true;
}

// Compacts in place with one pass over the values. From a, b, A two remain: a, with the type and
// data of A, and b.
void MergeRepeatedValues(Key& key)
{
    if (key.values.size() < 2)
        return;
    std::unordered_map<std::u16string, size_t> first;
    first.reserve(key.values.size());
    size_t kept = 0;
    for (size_t i = 0; i < key.values.size(); ++i) {
        auto [at, fresh] = first.try_emplace(Fold(key.values[i].name), kept);
        if (!fresh) {
            Value& earlier = key.values[at->second];
            earlier.type = key.values[i].type;
            earlier.data = std::move(key.values[i].data);
            continue;
        }
        // Skips moving a value onto itself, which could lose its contents.
        if (kept != i)
            key.values[kept] = std::move(key.values[i]);
        ++kept;
    }
    key.values.resize(kept);
}

// Uses its own stack instead of recursion, so a deep tree does not use up the call stack here.
void MergeRepeatedValuesBelow(Key& root)
{
    std::vector<Key*> pending{&root};
    while (!pending.empty()) {
        Key* key = pending.back();
        pending.pop_back();
        MergeRepeatedValues(*key);
        for (auto& [folded, child] : key->subkeys)
            pending.push_back(child.get());
    }
}

// Expects a line that starts with '['. Missing ancestors are created on the way, [] selects the
// root, and an empty name before a backslash is refused.
bool ParseKeyLine(std::string_view line, Key& root, Key*& current)
{
    if (line.back() != ']')
        return false;
    std::string_view path = line.substr(1, line.size() - 2);
    current = &root;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::u16string name;
        if (end == start || !Unescape(path.substr(start, end - start), name) || name.size() > kMaxKeyNameLength)
            return false;
        current = ChildOrCreate(*current, name);
        start = end + 1;
    }
    return true;
}

// A header without a number means generation 0. The space is required, so "KymarRegistry 12" is
// refused, and the number must reach the end of the line.
bool ParseHeaderLine(std::string_view line, uint64_t& generation)
{
    if (line.substr(0, kFileHeader.size()) != kFileHeader)
        return false;
    std::string_view rest = line.substr(kFileHeader.size());
    generation = 0;
    if (rest.empty())
        return true;
    if (rest.front() != ' ' || rest.size() < 2)
        return false;
    rest.remove_prefix(1);
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), generation);
    return error == std::errc() && end == rest.data() + rest.size();
}

} // namespace

std::u16string Fold(std::u16string_view text)
{
    std::u16string folded(text);
    for (auto& c : folded)
        c = crt::towupper(c);
    return folded;
}

// Must fold exactly as Fold does, or values found by scanning and subkeys found by folded name
// would follow different rules.
bool SameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (crt::towupper(a[i]) != crt::towupper(b[i]))
            return false;
    return true;
}

Value* FindValue(Key& key, std::u16string_view name)
{
    for (auto& v : key.values)
        if (SameName(v.name, name))
            return &v;
    return nullptr;
}

Key* ChildOrCreate(Key& key, const std::u16string& name)
{
    auto& slot = key.subkeys[Fold(name)];
    if (!slot) {
        slot = std::make_unique<Key>();
        slot->name = name;
    }
    return slot.get();
}

std::string Serialise(const Key& root, uint64_t generation)
{
    std::string out(kFileHeader);
    out += ' ';
    out += std::to_string(generation);
    out += '\n';
    std::u16string path;
    WriteKey(out, root, path);
    return out;
}

// Insists on the line end, so a number cut short by a partial read is not taken for a smaller
// generation.
bool ParseGeneration(std::string_view start, uint64_t& generation)
{
    size_t end = start.find('\n');
    if (end == std::string_view::npos)
        return false;
    return ParseHeaderLine(start.substr(0, end), generation);
}

// Fills the root as it reads, and a failure can leave it partly filled, so callers should pass a
// fresh tree.
bool Parse(std::string_view text, Key& root, uint64_t& generation)
{
    size_t pos = 0;
    auto nextLine = [&](std::string_view& line) {
        if (pos >= text.size())
            return false;
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        line = text.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string_view line;
    if (!nextLine(line) || !ParseHeaderLine(line, generation))
        return false;
    Key* current = nullptr;
    while (nextLine(line)) {
        if (line.empty())
            continue;
        if (line.front() == '[') {
            if (!ParseKeyLine(line, root, current))
                return false;
            continue;
        }
        if (!current || !ParseValueLine(line, *current))
            return false;
    }
    // Several key lines may name the same key, so its values are complete only now.
    MergeRepeatedValuesBelow(root);
    return true;
}

} // namespace registry_detail
