/* The C interface of the scanner access library vlxVolarin: its records and its functions.
 *
 * VLXVOLARIN_FUNCTIONS is the one list of the functions. The prototypes below, the binding's
 * pointer table and its loader are all expanded from it, so they cannot drift apart. */
#ifndef VLXVOLARIN_H
#define VLXVOLARIN_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
/* With __stdcall the called function removes its arguments from the stack, so caller and library
   must agree on it. The binding's pointers carry VLXAPI for the same reason; other platforms leave
   it empty. */
#define VLXAPI __stdcall
#else
#define VLXAPI
#endif

#if defined(VLXVOLARIN_BUILDING)
#if defined(_WIN32)
#define VLXVOLARIN_EXPORT __declspec(dllexport)
#else
/* Keeps the functions visible to a run-time lookup by name even when the library is compiled with
   hidden visibility by default. */
#define VLXVOLARIN_EXPORT __attribute__((visibility("default")))
#endif
#else
#define VLXVOLARIN_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __VLXSCAN_IMAGE_SIZE {
    int32_t nWidth;
    int32_t nHeight;
    int32_t nImageSize; /* bytes a capture writes */
} __VLXSCAN_IMAGE_SIZE;

/* Each version is four words: major-high, major-low, minor-high, minor-low. */
typedef struct __VLXSCAN_VERSION_INFO {
    /* The size field and the three versions of 4 x 2 bytes give 4 + 24 = 28 bytes, with every
       field aligned and no padding. */
    uint32_t dwVersionInfoSize;
    uint16_t wAPI[4];
    uint16_t wHardware[4];
    uint16_t wFirmware[4];
} __VLXSCAN_VERSION_INFO;

#pragma pack(push, 1)
/* Packing to one byte puts wHeight at offset 5 and wWidth at 7, for 9 bytes in all. With the usual
   alignment they would move to 6 and 8 and the record would grow to 12, so the library and its
   caller would read different bytes. Packed fields may be misaligned: copy them out rather than
   taking a pointer to them. */
typedef struct __VLXSCAN_DEVICE_INFO {
    uint32_t dwStructSize;
    uint8_t byDeviceCompatibility;
    uint16_t wHeight;
    uint16_t wWidth;
} __VLXSCAN_DEVICE_INFO;
#pragma pack(pop)

typedef struct __VLXSCAN_INTERFACES_LIST {
    /* 128 entries of 4 bytes make the 512 bytes asserted below. Entries are indexed by interface
       number, so 0 to 127 are the numbers that fit. */
    int32_t InterfaceStatus[128];
} __VLXSCAN_INTERFACES_LIST;

typedef struct __VLXSCAN_FRAME_PARAMETERS {
    /* Bytes with no named fields keep the record's size at 92 and its alignment at 1. */
    uint8_t reserved[92];
} __VLXSCAN_FRAME_PARAMETERS;

#ifdef __cplusplus
/* static_assert is a keyword in C++, while C11 spells it _Static_assert; the shared name lets one
   set of checks serve both languages. */
#define VLXVOLARIN_STATIC_ASSERT static_assert
#else
#define VLXVOLARIN_STATIC_ASSERT _Static_assert
#endif
/* These records cross a binary boundary by pointer, so a changed field type or packing must stop
   the build rather than let the library write past the caller's buffer. */
VLXVOLARIN_STATIC_ASSERT(sizeof(__VLXSCAN_IMAGE_SIZE) == 12, "image size record is 12 bytes");
VLXVOLARIN_STATIC_ASSERT(sizeof(__VLXSCAN_VERSION_INFO) == 28, "version record is 28 bytes");
VLXVOLARIN_STATIC_ASSERT(sizeof(__VLXSCAN_DEVICE_INFO) == 9, "device information record is 9 bytes");
VLXVOLARIN_STATIC_ASSERT(sizeof(__VLXSCAN_INTERFACES_LIST) == 512, "interface list is 512 bytes");
VLXVOLARIN_STATIC_ASSERT(sizeof(__VLXSCAN_FRAME_PARAMETERS) == 92, "frame parameters are 92 bytes");
#undef VLXVOLARIN_STATIC_ASSERT

/* X(return type, name, parameter list) */
#define VLXVOLARIN_FUNCTIONS(X)                                                                                        \
    X(void*, vlxScanOpenDevice, (void))                                                                                \
    X(void*, vlxScanOpenDeviceOnInterface, (int32_t interfaceNumber))                                                  \
    X(void, vlxScanCloseDevice, (void* handle))                                                                        \
    X(int32_t, vlxScanGetImageSize, (void* handle, __VLXSCAN_IMAGE_SIZE* size))                                        \
    X(int32_t, vlxScanGetImage2, (void* handle, int32_t dose, void* buffer))                                           \
    X(int32_t, vlxScanGetDarkImage, (void* handle, void* buffer))                                                      \
    X(int32_t, vlxScanGetFrame, (void* handle, void* buffer, __VLXSCAN_FRAME_PARAMETERS* parameters))                  \
    X(int32_t, vlxScanGetOptions, (void* handle, uint32_t* options))                                                   \
    X(int32_t, vlxScanSetOptions, (void* handle, uint32_t mask, uint32_t flags))                                       \
    X(int32_t, vlxScanIsFingerPresent, (void* handle, __VLXSCAN_FRAME_PARAMETERS* parameters))                         \
    X(int32_t, vlxScanGetVersion, (void* handle, __VLXSCAN_VERSION_INFO* version))                                     \
    X(int32_t, vlxScanGetDeviceInfo, (void* handle, __VLXSCAN_DEVICE_INFO* info))                                      \
    X(int32_t, vlxScanGetSerialNumber, (void* handle, void* buffer8))                                                  \
    X(int32_t, vlxScanGetDiodesStatus, (void* handle, int32_t* green, int32_t* red))                                   \
    X(int32_t, vlxScanSetDiodesStatus, (void* handle, uint8_t green, uint8_t red))                                     \
    X(int32_t, vlxScanGetInterfaces, (__VLXSCAN_INTERFACES_LIST * list))                                               \
    X(int32_t, vlxGetBaseInterfaceNumber, (void))                                                                      \
    X(int32_t, vlxSetBaseInterface, (int32_t interfaceNumber))                                                         \
    X(int32_t, vlxSetLoggingFacilityLevel, (uint32_t mask, uint32_t level, const char* fileName))                      \
    X(int32_t, vlxScanGetExtMemorySize, (void* handle, int32_t* size))                                                 \
    X(int32_t, vlxScanSave7Bytes, (void* handle, const void* buffer7))                                                 \
    X(int32_t, vlxScanRestore7Bytes, (void* handle, void* buffer7))                                                    \
    X(int32_t, vlxScanSetNewAuthorizationCode, (void* handle, const void* code7))                                      \
    X(int32_t, vlxScanSaveSecret7Bytes, (void* handle, const void* code7, const void* buffer7))                        \
    X(int32_t, vlxScanRestoreSecret7Bytes, (void* handle, const void* code7, void* buffer7))                           \
    X(int32_t, vlxScanSaveExtMemory, (void* handle, const void* buffer, int32_t offset, int32_t count))                \
    X(int32_t, vlxScanRestoreExtMemory, (void* handle, void* buffer, int32_t offset, int32_t count))

/* Each parameter list arrives with its own parentheses, so its commas do not split the macro's
   arguments. The entry for vlxScanCloseDevice expands to void VLXAPI vlxScanCloseDevice (void*
   handle); with the export attribute in front when the library itself is being built. */
#define VLXVOLARIN_DECLARE(returnType, name, parameters) VLXVOLARIN_EXPORT returnType VLXAPI name parameters;
VLXVOLARIN_FUNCTIONS(VLXVOLARIN_DECLARE)
#undef VLXVOLARIN_DECLARE

#ifdef __cplusplus
}
#endif

#endif
