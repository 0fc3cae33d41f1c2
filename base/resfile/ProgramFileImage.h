#pragma once
// The data a resource-only program file carries: a file that begins with "MZ" and has the
// program-file signature at offset 64 must hold exactly one section, whose data begin with
// a resource directory of one named and one numbered entry; the data entry at byte 128 of
// the section (address relative to the section's virtual address, then size) names the
// bytes wrapped. Every offset is checked against the buffer.
#include <cstddef>
#include <cstdint>

enum class ProgramFileWrapping {
    kNotWrapped, // the buffer lacks the marks of a program file
    kBad,        // a program file of another layout, or one whose entry points outside it
    kUnwrapped,
};

// The wrapped bytes' offset and length within the buffer, for kUnwrapped.
ProgramFileWrapping FindProgramFileImage(const uint8_t* data, size_t size, size_t& offset, size_t& length);

// Points the image at the bytes a program file wraps. A buffer without the marks is left
// as it is (true); a program file that does not fit the layout gives false.
bool UnwrapProgramFileImage(const uint8_t*& image, size_t& size);
