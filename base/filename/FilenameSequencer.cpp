/*
 * Edits the number in a file name until the name suits a new file. LocateNumber finds the marker
 * and the last numbered part after it, and the other methods rewrite the name at that position.
 * FindUnused probes candidate names on disk, while RaisePastHighest scans the folder for the
 * series and goes one past its top number. Name and number position must stay in step, so a change
 * that moves the number has to update the position too.
 */
#include "base/filename/FilenameSequencer.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "base/files/FileOps.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/Path.h"

namespace Kel {

namespace {

constexpr std::u16string_view kMarker = u".#";
// Numbers read from a name saturate here, so that counting up cannot overflow.
constexpr int64_t kMaxNumber = std::numeric_limits<int32_t>::max();

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

} // namespace

FilenameSequencer::FilenameSequencer(const String& name, int maxLength) : m_name(name), m_maxLength(maxLength)
{
    // Must come first, as Number and SetNumber work at the position it finds. A missing number
    // reads as 0 and so also becomes 1; a 0 in a later part, as in ".#12.0", is left alone.
    LocateNumber();
    if (m_numberPosition >= 0 && m_numberPosition == m_markerPosition + static_cast<int>(kMarker.size()) &&
        Number() == 0)
        SetNumber(1);
}

void FilenameSequencer::LocateNumber()
{
    size_t marker = m_name.View().find(kMarker);
    m_markerPosition = marker == std::u16string_view::npos ? -1 : static_cast<int>(marker);
    m_numberPosition = -1;
    if (m_markerPosition < 0)
        return;
    std::u16string_view name = m_name.View();
    const int length = static_cast<int>(name.size());
    const int start = m_markerPosition + static_cast<int>(kMarker.size());
    auto at = [&](int i) -> char16_t { return i >= 0 && i < length ? name[i] : u'\0'; };

    // The marker is followed by nothing or by the extension: the number is empty and its position
    // is where digits would go.
    if (start >= length || at(start) == u'.') {
        m_numberPosition = start;
        return;
    }
    // Digits and single dots: the numbered parts, possibly followed by the extension's dot.
    int stop = start;
    // Stops at a second dot in a row. For "Data.#12.3.kelkym" it takes "12.3." and stops at the k.
    while (stop < length && (IsDigit(at(stop)) || (at(stop) == u'.' && at(stop - 1) != u'.')))
        ++stop;
    if (stop == start) {
        m_numberPosition = start;
        return;
    }
    // Back to the last dot-separated numeric part before the extension.
    int p = stop;
    if (at(p) == u'.')
        --p;
    // From the k in that example, p moves back to the extension's dot, over it to the 3, and past
    // the digits to the dot before them; the final step forward lands on the 3. Without an
    // extension the last dot still counts as one, so "Data.#12.3" yields the 12.
    while (p > start && at(p) != u'.')
        --p;
    while (p > start && at(p) == u'.')
        --p;
    while (p > start && IsDigit(at(p)))
        --p;
    if (at(p) == u'.')
        ++p;
    m_numberPosition = p;
}

void FilenameSequencer::AddMarker()
{
    if (m_name.View().find(kMarker) != std::u16string_view::npos)
        return;
    std::u16string_view name = m_name.View();
    size_t fileStart = 0;
    for (size_t i = name.size(); i > 0; --i) {
        if (kernel::IsPathSeparator(name[i - 1])) {
            fileStart = i;
            break;
        }
    }
    // A dot that lies before the file name belongs to a folder: "/d.old/Data" has no extension and
    // becomes "/d.old/Data.#1".
    size_t dot = name.rfind(u'.');
    size_t extension = dot != std::u16string_view::npos && dot >= fileStart ? dot : name.size();
    std::u16string numbered(name.substr(0, extension));
    numbered += kMarker;
    numbered += u'1';
    numbered += name.substr(extension);
    m_name = String(std::u16string_view(numbered));
    LocateNumber();
}

int FilenameSequencer::DigitCount() const
{
    std::u16string_view name = m_name.View();
    size_t end = static_cast<size_t>(m_numberPosition);
    while (end < name.size() && IsDigit(name[end]))
        ++end;
    return static_cast<int>(end) - m_numberPosition;
}

// Needs a located number, since a position of -1 would make substr throw; the callers check for it
// or have just found it. No digits give 0.
int64_t FilenameSequencer::Number() const
{
    std::u16string_view digits = m_name.View().substr(static_cast<size_t>(m_numberPosition), DigitCount());
    int64_t value = 0;
    for (char16_t c : digits) {
        value = value * 10 + (c - u'0');
        if (value > kMaxNumber)
            return kMaxNumber;
    }
    return value;
}

// The new number may be longer or shorter, but it starts at the same place, so m_numberPosition
// stays valid. Leading zeros are lost: "007" raised by one becomes "8".
void FilenameSequencer::SetNumber(int64_t value)
{
    std::string text = std::to_string(value);
    std::u16string wide(text.begin(), text.end());
    m_name.Replace(m_numberPosition, DigitCount(), String(std::u16string_view(wide)));
}

void FilenameSequencer::AddPart()
{
    int after = m_numberPosition + DigitCount();
    m_name.Replace(after, 0, String(u".1"));
    // The new 1 is now the number to count with, so the position moves past the inserted dot.
    m_numberPosition = after + 1;
}

HRESULT FilenameSequencer::FindUnused()
{
    // Strictly shorter: a name of exactly m_maxLength characters fails.
    auto shortEnough = [this] { return m_name.Length() < m_maxLength; };
    if (!FileExists(m_name))
        return shortEnough() ? S_OK : E_FAIL;
    // Without a marker there is no number to change.
    if (m_numberPosition < 0)
        return E_FAIL;
    // One step up is tried first. If that name is taken too, the loop goes back and branches: #1,
    // #2, then #1.1, #1.0.1, #1.0.0.1.
    SetNumber(Number() + 1);
    // Every pass adds a part, so the loop ends at the maximum length at the latest.
    while (shortEnough() && FileExists(m_name)) {
        // Stepping back can drop one digit (10 to 9), but the new part adds two characters, so the
        // name grows on each pass.
        int64_t number = Number();
        if (number > 0)
            SetNumber(number - 1);
        AddPart();
    }
    return shortEnough() ? S_OK : E_FAIL;
}

// The highest number of a file whose name is this one with other digits in the number's
// place; -1 when there is none.
int64_t FilenameSequencer::HighestInSeries() const
{
    const std::u16string_view name = m_name.View();
    const size_t numberAt = static_cast<size_t>(m_numberPosition);
    const std::u16string_view before = name.substr(0, numberAt);
    const std::u16string_view after = name.substr(numberAt + static_cast<size_t>(DigitCount()));
    size_t fileStart = 0;
    for (size_t i = before.size(); i > 0; --i) {
        if (kernel::IsPathSeparator(before[i - 1])) {
            fileStart = i;
            break;
        }
    }
    // The search returns bare file names, so they are compared with the prefix without its folder.
    const std::u16string_view filePrefix = before.substr(fileStart);
    std::u16string pattern(before);
    pattern += u'*';
    pattern += after;
    int64_t highest = -1;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return highest;
    do {
        // Requiring at least one character between prefix and suffix also keeps the two from
        // overlapping, so the length taken below is positive. "Data.#12.kelkym" leaves "12";
        // "Data.#1.2.kelkym" leaves "1.2", which is not a plain number and is skipped.
        const std::u16string_view file(found.cFileName);
        // The search ignores case; the series is spelled exactly.
        if (file.size() <= filePrefix.size() + after.size() || !file.starts_with(filePrefix) || !file.ends_with(after))
            continue;
        const std::u16string_view digits = file.substr(filePrefix.size(), file.size() - filePrefix.size() - after.size());
        int64_t value = 0;
        bool numeric = true;
        for (char16_t c : digits) {
            if (!IsDigit(c)) {
                numeric = false;
                break;
            }
            value = std::min(value * 10 + (c - u'0'), kMaxNumber);
        }
        if (numeric)
            highest = std::max(highest, value);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return highest;
}

HRESULT FilenameSequencer::RaisePastHighest()
{
    if (m_numberPosition < 0)
        return E_FAIL;
    const int64_t number = Number();
    const int64_t highest = HighestInSeries();
    // With number 3, a highest file of 7 gives 8 and one of 2 leaves 3. No file gives -1, which is
    // below any number read, so the name stays.
    if (highest >= number)
        SetNumber(std::min(highest + 1, kMaxNumber));
    return m_name.Length() < m_maxLength ? S_OK : E_FAIL;
}

} // namespace Kel
