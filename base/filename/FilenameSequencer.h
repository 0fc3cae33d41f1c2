#pragma once
// Numbered file names: a sequence marker ".#" and a number placed before the
// extension (Data.#3.kelkym). The sequencer finds or inserts the marker and picks
// the next number whose file does not exist yet, within a maximum length.
#include <cstdint>

#include "base/string/KelString.h"
#include "platform/com/HResult.h"

namespace Kel {

class FilenameSequencer {
public:
    // A name with a marker but no number (or the number 0) right after it is given 1.
    FilenameSequencer(const String& name, int maxLength);

    // Puts ".#1" between the name and the extension of a name that has no marker.
    void AddMarker();
    // Changes the number until no file has the name: S_OK when the result is shorter
    // than the maximum length, else E_FAIL (the name keeps its last value).
    HRESULT FindUnused();
    // Sets the number one past the highest of the files of the same series present
    // (same name and extension around the number), never lower than it is; a name
    // no file of the series reaches keeps its number. S_OK when the result is shorter
    // than the maximum length, else E_FAIL; a name without a marker gives E_FAIL.
    HRESULT RaisePastHighest();

    const String& GetName() const { return m_name; }
    bool HasMarker() const { return m_markerPosition >= 0; }

private:
    void LocateNumber();
    int DigitCount() const;
    int64_t Number() const;
    void SetNumber(int64_t value);
    void AddPart();
    int64_t HighestInSeries() const;

    String m_name;
    int m_markerPosition = -1;
    int m_numberPosition = -1;
    int m_maxLength = 0;
};

} // namespace Kel
