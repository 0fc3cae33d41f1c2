#pragma once
// Resident memory of the calling process, from /proc/self/status, in bytes.
//
//   ResetPeakResident();
//   size_t before = ResidentBytes();
//   ... work ...
//   size_t growth = PeakResidentBytes() - before;
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

namespace resident_memory_detail {

inline size_t StatusField(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) != 0)
            continue;
        std::istringstream words(line.substr(field.size() + 1));
        size_t kilobytes = 0;
        words >> kilobytes;
        return kilobytes * 1024;
    }
    return 0;
}

} // namespace resident_memory_detail

inline size_t ResidentBytes() { return resident_memory_detail::StatusField("VmRSS"); }
inline size_t PeakResidentBytes() { return resident_memory_detail::StatusField("VmHWM"); }

// Starts the peak over from the present resident size; false where the system refuses.
inline bool ResetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}
