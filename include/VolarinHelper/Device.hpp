// Device: one open fingerprint scanner, and the scanner library's device-less functions.
#pragma once

#include <VolarinHelper/Enums.hpp>
#include <VolarinHelper/Export.hpp>
#include <VolarinHelper/IDisposable.hpp>
#include <VolarinHelper/Types.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace VolarinHelper {

namespace detail {
class Call;
} // namespace detail

// Owns the scanner handle from a successful Open until Close, Dispose or destruction, and
// releases it exactly once. Use it from one thread at a time.
//
// A class derived from Device that overrides Dispose(bool) adds `using Device::Dispose;`.
class VOLARINHELPER_API Device : public IDisposable {
public:
    Device();
    ~Device() override;

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    Device(Device&&) = delete;
    Device& operator=(Device&&) = delete;

    // Life cycle.
    void Open();
    void Open(std::int32_t interfaceNumber);
    void Close();
    std::int32_t get_LastErrorCode();
    void Dispose() final;

    // Image capture.
    ByteArray GetImage(std::int32_t dose);
    ByteArray GetDarkImage();
    ByteArray GetFrame();

    // Finger detection and scan options.
    // Never throws for the library's answer: false with get_LastErrorCode() == 0 is "no finger",
    // false with a non-zero get_LastErrorCode() is a failed query, whose code that is.
    bool get_IsFingerPresent();
    bool get_DetectFakeFinger();
    void set_DetectFakeFinger(bool value);
    bool get_FastFingerDetectMethod();
    void set_FastFingerDetectMethod(bool value);
    bool get_ReceiveLongImage();
    void set_ReceiveLongImage(bool value);

    // Identity and geometry.
    VersionInfo get_VersionInformation();
    DeviceInfo get_Information();
    Size get_ImageSize();
    ByteArray get_SerialNumber();

    // Indicator diodes.
    void SetDiodesStatus(DiodesStatus green, DiodesStatus red);
    bool get_GreenDiodesStatus();
    bool get_RedDiodesStatus();

    // Library-wide functions; they need no Device.
    static std::vector<VLXSCAN_INTERFACE_STATUS> GetInterfaces();
    static std::int32_t get_BaseInterface();
    static void set_BaseInterface(std::int32_t value);
    static bool SetLoggingFacilityLevel(LogMask mask, LogLevel level, std::optional<std::string_view> fileName);

    // Memory areas.
    std::int32_t get_MemorySize();
    void SaveBytes(std::optional<std::span<const std::uint8_t>> buffer);
    ByteArray RestoreBytes();
    void SetAuthorizationCode(std::optional<std::span<const std::uint8_t>> buffer);
    void SaveSecretBytes(std::optional<std::span<const std::uint8_t>> code,
                         std::optional<std::span<const std::uint8_t>> buffer);
    ByteArray RestoreSecretBytes(std::optional<std::span<const std::uint8_t>> code);
    void SaveMemory(std::optional<std::span<const std::uint8_t>> data, std::int32_t offset, std::int32_t count);
    ByteArray RestoreMemory(std::int32_t offset, std::int32_t count);

protected:
    void CheckDispose();
    virtual void Dispose(bool disposing);

    bool m_bDispose = false;
    std::int32_t m_LastErrorCode = 0;
    void* m_hDevice = nullptr;

private:
    friend class detail::Call;

    void release();
    [[noreturn]] void throw_disposed() const;

    // Set by Dispose(): the destructor then has nothing left to reclaim.
    bool m_reclaim_suppressed = false;
};

} // namespace VolarinHelper
