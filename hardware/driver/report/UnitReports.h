#pragma once
// The unit's texts in the configuration report beyond what every unit writes: the link's
// USB version and rate, the firmware, the manufacture and calibration certificates read
// from the unit's resources, the samplers and the signal-path nodes; and the "Pods" and
// "Front-ends" sections (DXGlobal::WritePodReport and WriteFrontEndReport, defined here).
#include <cstdint>
#include <functional>
#include <span>

#include "base/string/KelString.h"
#include "base/text/WideStream.h"
#include "hardware/driver/protocol/ByteOrder.h"
#include "hardware/unit/DXGlobal.h"

// The certificates in the unit's resources (type, id 1).
inline constexpr int32_t kManufactureCertificateType = static_cast<int32_t>(FourCC("NVmf"));
inline constexpr int32_t kCalibrationCertificateType = static_cast<int32_t>(FourCC("NVcc"));
inline constexpr int32_t kManufactureCertificateSize = 90;
inline constexpr int32_t kCalibrationCertificateSize = 154;

// What the configured unit tells its report beyond the DXGlobal part.
struct UnitReportFacts {
    bool usbLink = false;
    // The device's USB release number.
    uint16_t usbVersionWord = 0;
    bool usb2Capable = false;
    bool mostCompatible = false;
    // Bytes per second measured on the link; 0 when not measured.
    double communicationRate = 0;
    // The root device object's description.
    Kel::String rootDescription;
    // The input sampler.
    double minimumSamplingIntervalNs = 0;
    int32_t adcBits = 0;
    int32_t analogInputs = 0;
    int32_t digitalInputs = 0;
    // The output sampler's description, then every input, digital input, output and digital
    // output node's, in index order.
    std::function<void(Kel::WOStream& stream)> writeOutputSampler;
    std::function<void(Kel::WOStream& stream)> writeNodes;
};

// The version text of a USB release word ("1.1" for 0x0110).
Kel::String UsbVersionText(uint16_t word);
// A certificate date of 8 bytes, always with its time of day; "unknown" for an impossible
// date.
Kel::String CertificateDateText(std::span<const uint8_t, 8> record);
// The two certificate items from the bytes a resource read gave (read: whether it could be
// read; bytes: what it held).
void WriteManufactureCertificate(Kel::WOStream& stream, bool verbose, bool read, std::span<const uint8_t> bytes);
void WriteCalibrationCertificate(Kel::WOStream& stream, bool verbose, bool read, std::span<const uint8_t> bytes);
// The report after the DXGlobal part: link, rate, firmware, certificates (read from the
// unit), the sampler line when verbose, samplers and nodes.
void WriteUnitReportExtension(DXGlobal& unit, Kel::WOStream& stream, bool verbose, const UnitReportFacts& facts);
