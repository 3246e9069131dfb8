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

/// @brief One fingerprint scanner, opened through the scanner library `vlxVolarin`.
///
/// A Device owns the scanner handle from a successful Open() until Close(), Dispose() or its
/// destruction, and releases it exactly once. Its states:
///
/// | state    | entered by                         | Open()             | other members         | Dispose()        |
/// |----------|------------------------------------|--------------------|-----------------------|------------------|
/// | Closed   | construction, a failed Open, Close | allowed            | InvalidOperation      | to Disposed      |
/// | Open     | a successful Open                  | InvalidOperation   | allowed               | closes, Disposed |
/// | Disposed | Dispose                            | ObjectDisposed     | ObjectDisposed        | nothing happens  |
///
/// (InvalidOperation is InvalidOperationException, ObjectDisposed ObjectDisposedException.)
///
/// Every device operation runs the same steps in this order: the disposed check
/// (ObjectDisposedException), the open check (InvalidOperationException), its own argument
/// checks (the ArgumentException family), then get_LastErrorCode() is set to 0 and the scanner
/// library is called. When a call fails, the operating system's last-error value (`GetLastError`
/// on Windows, `errno` elsewhere) is kept in get_LastErrorCode() and thrown as a
/// VolarinException with the same code; the device stays in its state. State and argument
/// failures make no library call and leave get_LastErrorCode() as it was, except where a member
/// says otherwise.
///
/// Results are fresh arrays and records owned by the caller; arrays passed in are only read during
/// the call and not kept.
///
/// **Threads:** a Device is used from one thread at a time; separate devices may be used on
/// separate threads. The static members need no Device and may be called at any time, also
/// before any Device exists. The scanner library is loaded by the first call that needs it, once
/// per process, safely from any thread; that call throws ScannerLibraryException when no scanner
/// library can be loaded.
///
/// A class derived from Device that overrides Dispose(bool) adds `using Device::Dispose;` to keep
/// Dispose() visible.
class VOLARINHELPER_API Device : public IDisposable {
public:
    /// @brief A closed device object. Touches no scanner and does not load the scanner library.
    Device();
    /// @brief Closes the scanner if it is still open and the object was not disposed. Never throws.
    ///
    /// The destructor runs Device's own Dispose(false), not an override: the derived part is gone
    /// by then. A derived class whose clean-up must run calls Dispose() itself.
    ~Device() override;

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    Device(Device&&) = delete;
    Device& operator=(Device&&) = delete;

    /// @name Life cycle
    /// @{

    /// @brief Opens the scanner that the scanner library chooses by default.
    ///
    /// On failure the object stays Closed and Open may be tried again; the code is in the
    /// exception (get_LastErrorCode() needs an open device).
    /// @throws ObjectDisposedException the object is disposed.
    /// @throws InvalidOperationException a device is already open; it stays open and in use.
    /// @throws VolarinException the scanner library opened no scanner (none connected, or it refused).
    /// @throws ScannerLibraryException no scanner library could be loaded.
    void Open();
    /// @brief Opens the scanner on one interface.
    /// @param interfaceNumber 0 to #MaxInterfaceNumber (127); GetInterfaces() tells which have a
    ///        scanner connected. Checked after the state checks: an open object given 200 throws
    ///        InvalidOperationException.
    /// @throws ObjectDisposedException the object is disposed.
    /// @throws InvalidOperationException a device is already open; it stays open and in use.
    /// @throws ArgumentOutOfRangeException `interfaceNumber` is negative or above 127 (parameter
    ///         name "interfaceNumber"); no library call is made.
    /// @throws VolarinException the scanner library opened no scanner there.
    /// @throws ScannerLibraryException no scanner library could be loaded.
    void Open(std::int32_t interfaceNumber);
    /// @brief Closes the scanner and returns the object to Closed, so that it can be opened again.
    /// @throws ObjectDisposedException the object is disposed.
    /// @throws InvalidOperationException no device is open.
    void Close();
    /// @brief The error code of the last operation that reached the scanner library.
    /// @return 0 when that operation's calls succeeded, else the operating system's last-error
    ///         value left by the failed call, 32 bits kept as they are: a code with its top bit set
    ///         reads negative (0xFFFFFFFF is -1). After a range failure of SaveMemory() or
    ///         RestoreMemory() it is 0, since their size query ran first.
    /// @throws ObjectDisposedException the object is disposed.
    /// @throws InvalidOperationException no device is open (also after a failed Open(): read the
    ///         code from its VolarinException).
    std::int32_t get_LastErrorCode();
    /// @brief Closes the scanner if one is open and marks the object disposed, for good.
    ///
    /// Every later call but Dispose() throws ObjectDisposedException; a second Dispose() does
    /// nothing. Runs Dispose(true) through the virtual call, so a derived class's override takes
    /// part. Does not throw.
    void Dispose() final;
    /// @}

    /// @name Image capture
    /// Each capture asks the scanner library for the current image size, allocates one zero-filled
    /// array of the byte count it reports and lets the library write the image straight into it.
    /// The array holds what the scanner wrote, unconverted: one 8-bit grey value per pixel, row by
    /// row, top row first, get_ImageSize().Width pixels to a row. Its length is the byte count the
    /// scanner library reports with the image size, normally Width × Height; the array carries no
    /// dimensions, so read get_ImageSize() for them. A reported count of 0 gives an empty array and
    /// no capture call.
    ///
    /// Each throws ObjectDisposedException when the object is disposed, InvalidOperationException
    /// when no device is open or when the scanner library reports a negative byte count (the
    /// message gives it; no capture call is made), and VolarinException when the size query or
    /// the capture fails.
    /// @{

    /// @brief A fingerprint image taken at a dose.
    /// @param dose #MinDose to #MaxDose (1 to 7); a higher dose gives a darker image.
    /// @return A new array, laid out as described for the image capture group.
    /// @throws ArgumentOutOfRangeException `dose` is outside 1 to 7 (parameter name "dose"); no
    ///         library call is made and get_LastErrorCode() keeps its value.
    ByteArray GetImage(std::int32_t dose);
    /// @brief A dark image, as the scanner takes it; laid out as GetImage()'s.
    /// @return A new array.
    ByteArray GetDarkImage();
    /// @brief One frame, as the scanner delivers it; laid out as GetImage()'s. No frame parameters
    ///        are passed.
    /// @return A new array.
    ByteArray GetFrame();
    /// @}

    /// @name Finger detection and scan options
    /// The three switches are bits of the scanner library's option word: fake-finger detection
    /// (1), the fast finger detection method (2) and long images (4). Each read asks the library;
    /// each write changes only its own bit. They throw ObjectDisposedException,
    /// InvalidOperationException when no device is open, and VolarinException when the library
    /// call fails.
    /// @{

    /// @brief Whether a finger lies on the scanner now: one query, no waiting.
    ///
    /// To wait for a finger, read it repeatedly (VolarinHelper::Toolkit::WaitForFinger does).
    /// @return true when the scanner library reports a finger, and then get_LastErrorCode() is 0.
    ///         false when it reports none, with get_LastErrorCode() 0, or when the query failed:
    ///         false with a non-zero get_LastErrorCode() is a failure, that code the library's
    ///         last-error value, and not an absent finger.
    /// @throws ObjectDisposedException the object is disposed.
    /// @throws InvalidOperationException no device is open. A failed query throws nothing.
    bool get_IsFingerPresent();
    /// @brief Whether the scanner checks for fake fingers.
    /// @return Option bit 1.
    bool get_DetectFakeFinger();
    /// @brief Switches fake-finger detection.
    /// @param value true to switch it on, false to switch it off.
    void set_DetectFakeFinger(bool value);
    /// @brief Whether the scanner uses its fast finger detection method.
    /// @return Option bit 2.
    bool get_FastFingerDetectMethod();
    /// @brief Switches the fast finger detection method.
    /// @param value true to switch it on, false to switch it off.
    void set_FastFingerDetectMethod(bool value);
    /// @brief Whether the scanner delivers long images.
    /// @return Option bit 4.
    bool get_ReceiveLongImage();
    /// @brief Switches long images; read get_ImageSize() again afterwards for the size captures take.
    /// @param value true to switch it on, false to switch it off.
    void set_ReceiveLongImage(bool value);
    /// @}

    /// @name Identity and geometry
    /// Each throws ObjectDisposedException, InvalidOperationException when no device is open, and
    /// VolarinException when the library call fails.
    /// @{

    /// @brief The versions of the scanner library, the hardware and the firmware.
    /// @return A new record; Version::ToString() gives the dotted form of each.
    VersionInfo get_VersionInformation();
    /// @brief The device information record.
    /// @return The compatibility byte and the image size as the device information reports it,
    ///         each dimension 0 to 65535.
    DeviceInfo get_Information();
    /// @brief The size of the images that captures return now.
    /// @return Width and height in pixels, as the scanner library reports them; a capture's
    ///         array is the byte count reported with them, normally Width × Height.
    Size get_ImageSize();
    /// @brief The scanner's serial number: #SerialNumberSize (8) raw bytes, as the library wrote
    ///        them. They are not text; show them in hex.
    /// @return A new array of 8 bytes.
    ByteArray get_SerialNumber();
    /// @}

    /// @name Indicator diodes
    /// Each throws ObjectDisposedException, InvalidOperationException when no device is open, and
    /// VolarinException when the library call fails.
    /// @{

    /// @brief Switches the green and the red diode in one call.
    /// @param green The green diode's state. Values outside the named members reach the scanner
    ///        library unchanged.
    /// @param red The red diode's state, likewise.
    void SetDiodesStatus(DiodesStatus green, DiodesStatus red);
    /// @brief Whether the green diode is on. One library call.
    /// @return true for any state but off, blinking or steady.
    bool get_GreenDiodesStatus();
    /// @brief Whether the red diode is on. One library call.
    /// @return true for any state but off, blinking or steady.
    bool get_RedDiodesStatus();
    /// @}

    /// @name Library-wide functions
    /// These need no Device and no open scanner, and keep no state of their own: what they set is
    /// held by the scanner library. Each throws ScannerLibraryException when no scanner library can
    /// be loaded. A failure has no object to record it in: its code is only in the exception.
    /// @{

    /// @brief The connection state of every interface.
    /// @return #InterfaceCount (128) entries; entry n belongs to interface n. Values other than the
    ///         two named members come back unchanged.
    /// @throws VolarinException the scanner library could not list them.
    static std::vector<VLXSCAN_INTERFACE_STATUS> GetInterfaces();
    /// @brief The base interface. Detects no failure.
    /// @return The number the scanner library returns, unchecked (a negative one included).
    static std::int32_t get_BaseInterface();
    /// @brief Chooses the base interface.
    /// @param value 0 to #MaxInterfaceNumber (127).
    /// @throws ArgumentOutOfRangeException `value` is negative or above 127 (parameter name
    ///         "value"); no library call is made.
    /// @throws VolarinException the scanner library refused it.
    static void set_BaseInterface(std::int32_t value);
    /// @brief Configures the scanner library's own logging.
    /// @param mask Where to log; members combine with `|`. Passed unchecked.
    /// @param level How much to log. Passed unchecked.
    /// @param fileName The log file, in UTF-8; converted to the system's ANSI code page on Windows
    ///        ("?" for what it cannot represent) and passed as it is elsewhere. `std::nullopt`
    ///        passes no file name (a null pointer); an empty name passes an empty text. The copy
    ///        handed to the library is freed as soon as the call returns.
    /// @return true when the scanner library accepted the settings, false when it refused them;
    ///         a refusal throws nothing.
    /// @throws ArgumentException `fileName` holds a NUL byte (message "fileName"), before any
    ///         library call: the library would read a shorter name.
    /// @throws std::bad_alloc the copy of the file name could not be made.
    static bool SetLoggingFacilityLevel(LogMask mask, LogLevel level, std::optional<std::string_view> fileName);
    /// @}

    /// @name Memory areas
    /// The scanner keeps a plain area of #AreaSize (7) bytes, a protected area of 7 bytes read and
    /// written with a 7-byte authorization code, and an extended memory of get_MemorySize() bytes.
    /// VolarinHelper keeps no copy of any of them nor of any code; whether a code is right is the
    /// scanner's to decide, and a refusal comes back as VolarinException. `std::nullopt` is an
    /// absent array, an empty span a present, empty one. Each member throws ObjectDisposedException
    /// and InvalidOperationException (no device open) before it looks at any argument, and
    /// VolarinException when a library call fails.
    /// @{

    /// @brief The size of the extended memory.
    /// @return Its size in bytes, as the scanner reports it.
    std::int32_t get_MemorySize();
    /// @brief Writes the plain area.
    /// @param buffer Exactly 7 bytes.
    /// @throws ArgumentNullException `buffer` is absent (parameter name "buffer").
    /// @throws ArgumentException `buffer` does not hold 7 bytes (message "buffer").
    void SaveBytes(std::optional<std::span<const std::uint8_t>> buffer);
    /// @brief Reads the plain area.
    /// @return A new array of 7 bytes.
    ByteArray RestoreBytes();
    /// @brief Sets a new authorization code for the protected area.
    /// @param buffer The new code, exactly 7 bytes.
    /// @throws ArgumentNullException `buffer` is absent (parameter name "buffer").
    /// @throws ArgumentException `buffer` does not hold 7 bytes (message "buffer").
    void SetAuthorizationCode(std::optional<std::span<const std::uint8_t>> buffer);
    /// @brief Writes the protected area.
    /// @param code The authorization code, exactly 7 bytes; checked before `buffer`.
    /// @param buffer The data, exactly 7 bytes.
    /// @throws ArgumentNullException `code` or `buffer` is absent (its name as parameter name).
    /// @throws ArgumentException `code` or `buffer` does not hold 7 bytes (its name as message).
    /// @throws VolarinException the scanner refused the code or the write.
    void SaveSecretBytes(std::optional<std::span<const std::uint8_t>> code,
                         std::optional<std::span<const std::uint8_t>> buffer);
    /// @brief Reads the protected area.
    /// @param code The authorization code, exactly 7 bytes.
    /// @return A new array of 7 bytes.
    /// @throws ArgumentNullException `code` is absent (parameter name "code").
    /// @throws ArgumentException `code` does not hold 7 bytes (message "code").
    /// @throws VolarinException the scanner refused the code or the read.
    ByteArray RestoreSecretBytes(std::optional<std::span<const std::uint8_t>> code);
    /// @brief Writes the first `count` bytes of `data` to the extended memory at `offset`.
    ///
    /// Bytes of `data` beyond `count` are not written. The checks run in this order, the first
    /// failing one deciding: `data` absent; `data` shorter than `count`; `offset` negative;
    /// `count` negative; then the memory size is queried (as get_MemorySize(), which resets
    /// get_LastErrorCode()) and `offset` + `count` checked against it without overflow. A `count`
    /// of 0 is valid wherever `offset` lies within the memory; with an empty `data` nothing is
    /// written and no write call is made.
    /// @param data The bytes to write, at least `count` of them.
    /// @param offset 0 to get_MemorySize().
    /// @param count 0 to get_MemorySize() - `offset`.
    /// @throws ArgumentNullException `data` is absent (parameter name "data").
    /// @throws ArgumentOutOfRangeException `data` holds fewer than `count` bytes (parameter name
    ///         "count"), before the size query; or `offset` + `count` exceeds the memory size (no
    ///         parameter name), after it, with get_LastErrorCode() then 0.
    /// @throws ArgumentException `offset` is negative (message "offset"), or `count` is (message
    ///         "count").
    /// @throws VolarinException the size query or the write failed.
    void SaveMemory(std::optional<std::span<const std::uint8_t>> data, std::int32_t offset, std::int32_t count);
    /// @brief Reads `count` bytes of the extended memory at `offset`.
    ///
    /// The checks run in this order: `offset` negative; `count` negative; then the memory size is
    /// queried (as get_MemorySize()) and `offset` + `count` checked against it without overflow.
    /// @param offset 0 to get_MemorySize().
    /// @param count 0 to get_MemorySize() - `offset`; 0 returns an empty array without a read call.
    /// @return A new array of `count` bytes.
    /// @throws ArgumentException `offset` is negative (message "offset"), or `count` is (message
    ///         "count").
    /// @throws ArgumentOutOfRangeException `offset` + `count` exceeds the memory size (no parameter
    ///         name); get_LastErrorCode() is then 0.
    /// @throws VolarinException the size query or the read failed.
    ByteArray RestoreMemory(std::int32_t offset, std::int32_t count);
    /// @}

protected:
    /// @brief Throws ObjectDisposedException, naming the object's full type name with "." between
    ///        its parts ("VolarinHelper.Device", or a derived class's own), when it is disposed.
    /// @throws ObjectDisposedException the object is disposed.
    void CheckDispose();
    /// @brief The one entry of both clean-up paths; an override extends clean-up and calls
    ///        Device::Dispose(disposing).
    /// @param disposing true from Dispose(): closes the scanner if open, then marks the object
    ///        disposed, once. false from the destructor of an undisposed object: closes the scanner
    ///        if open and leaves #m_bDispose as it is.
    virtual void Dispose(bool disposing);

    /// True once the object is disposed; it never goes back to false.
    bool m_bDispose = false;
    /// What get_LastErrorCode() returns: 0, or the last-error value of the last failed library call.
    std::int32_t m_LastErrorCode = 0;
    /// The scanner handle from the scanner library; null when no device is open.
    void* m_hDevice = nullptr;

private:
    friend class detail::Call;

    void release();
    [[noreturn]] void throw_disposed() const;

    // Set by Dispose(): the destructor then has nothing left to reclaim.
    bool m_reclaim_suppressed = false;
};

} // namespace VolarinHelper
