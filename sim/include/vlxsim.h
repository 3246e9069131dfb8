/* Control interface of the simulated scanner library.
 *
 * libvlxVolarin.so (vlxVolarin.dll on Windows) built from sim/ implements every function of the
 * scanner access library and, beside them, these functions, through which tests and tools
 * script the simulated scanner: what it reports, which calls fail and with which code, and a
 * record of every call with its arguments.
 *
 * State: one simulated scanner per connected interface, each with its own options, diodes,
 * memory areas and authorization code. What the scanners report (image size, versions, device
 * information, serial number, finger) is common to all of them. The setters below apply to
 * every scanner. Everything is thread-safe. */
#ifndef VLXSIM_H
#define VLXSIM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(VLXVOLARIN_BUILDING)
#define VLXSIM_API __declspec(dllexport)
#else
#define VLXSIM_API __declspec(dllimport)
#endif
#else
#define VLXSIM_API __attribute__((visibility("default")))
#endif

/* The codes a failing call leaves in the thread's last-error value (errno, or GetLastError on
 * Windows), chosen so that the system's own description of them reads right. */
#if defined(_WIN32)
#define VLXSIM_ERROR_NO_DEVICE 1167u      /* ERROR_DEVICE_NOT_CONNECTED: nothing on that interface */
#define VLXSIM_ERROR_INVALID_HANDLE 6u    /* ERROR_INVALID_HANDLE: not an open handle */
#define VLXSIM_ERROR_INVALID_ARGUMENT 87u /* ERROR_INVALID_PARAMETER */
#define VLXSIM_ERROR_ACCESS_DENIED 5u     /* ERROR_ACCESS_DENIED: wrong authorization code */
#define VLXSIM_ERROR_OUT_OF_RANGE 487u    /* ERROR_INVALID_ADDRESS: outside the extended memory */
#else
#define VLXSIM_ERROR_NO_DEVICE 19u        /* ENODEV */
#define VLXSIM_ERROR_INVALID_HANDLE 9u    /* EBADF */
#define VLXSIM_ERROR_INVALID_ARGUMENT 22u /* EINVAL */
#define VLXSIM_ERROR_ACCESS_DENIED 13u    /* EACCES */
#define VLXSIM_ERROR_OUT_OF_RANGE 34u     /* ERANGE */
#endif
/* A customer-defined code (bit 29): a capture refused a fake finger while detection was on. */
#define VLXSIM_ERROR_FAKE_FINGER 0x20000001u

/* Failure count for vlxsimFail: every call until cleared. */
#define VLXSIM_ALWAYS (-1)

#define VLXSIM_OPTION_DETECT_FAKE_FINGER 1u
#define VLXSIM_OPTION_FAST_FINGER_DETECT 2u
#define VLXSIM_OPTION_RECEIVE_LONG_IMAGE 4u

#ifdef __cplusplus
extern "C" {
#endif

/* Always 1. A maker's library lacks this function: VolarinHelper looks it up to tell whether
 * the simulated scanner answers (ScannerLibraryInfo::IsSimulator). */
VLXSIM_API int vlxsimIsSimulator(void);

/* Back to the state at load: built-in defaults, then the VLXSIM_... environment. Clears
 * scripted failures and the call record; open handles are forgotten (closing one later counts
 * as an invalid close). Defaults: a scanner on interface 0 only, base interface 0, image
 * 320 x 480 of 153600 bytes, finger present, options 0, diodes off, extended memory of 4096
 * zero bytes, plain and protected areas of zeros, authorization code of seven zero bytes. */
VLXSIM_API void vlxsimReset(void);

/* --- Scripted failures ----------------------------------------------------------------- */

/* Makes the next `times` calls of the named scanner-library function fail with `code`
 * (VLXSIM_ALWAYS: every call; 0: clears it). A scripted failure returns 0 (or a null handle;
 * -1 from vlxGetBaseInterfaceNumber) at once, changes nothing and sets the last-error value.
 * Any negative count works as VLXSIM_ALWAYS. A failure scripted for a handle is used before one
 * for every handle. Returns 0 for a name that is no function of the library, else 1. */
VLXSIM_API int vlxsimFail(const char* function, uint32_t code, int32_t times);

/* The same, for calls made with one handle only. */
VLXSIM_API int vlxsimFailForHandle(const void* handle, const char* function, uint32_t code, int32_t times);

VLXSIM_API void vlxsimClearFailures(void);

/* --- Call record ----------------------------------------------------------------------- */

typedef struct vlxsimCall {
    const char* function; /* e.g. "vlxScanGetImage2" */
    const void* handle;   /* the handle passed; NULL for the handle-less functions */
    int32_t numberCount;
    int64_t numbers[4]; /* numeric arguments after the handle, in order (dose; mask,
                           flags; green, red; offset, count; interface; mask, level) */
    int32_t pointerCount;
    const void* pointers[3]; /* pointer arguments after the handle, in order, as passed */
    const uint8_t* input;    /* copy of the bytes the caller handed in, in argument order
                                (code before data); NULL when none */
    size_t inputSize;
    const char* text;         /* copy of the log file name; NULL when NULL was passed */
    int64_t result;           /* the status returned (for the open functions: 1 for a
                                 handle, 0 for NULL; for vlxGetBaseInterfaceNumber the number) */
    const void* openedHandle; /* the handle an open function returned */
    uint32_t lastError;       /* the code the call left; 0 on success */
} vlxsimCall;

/* Calls recorded since the last reset or clear, in order. The pointers in a record stay
 * valid until the next vlxsimReset or vlxsimClearCalls. */
VLXSIM_API size_t vlxsimCallCount(void);
VLXSIM_API int vlxsimGetCall(size_t index, vlxsimCall* call); /* 0 if there is no such call */
VLXSIM_API size_t vlxsimCountCalls(const char* function);     /* calls of one function */
VLXSIM_API void vlxsimClearCalls(void);

/* Handles open now, and closes of a handle that was not open (a double close). */
VLXSIM_API int32_t vlxsimOpenHandleCount(void);
VLXSIM_API int32_t vlxsimInvalidCloseCount(void);

/* --- What the scanner reports ---------------------------------------------------------- */

VLXSIM_API void vlxsimSetImageSize(int32_t width, int32_t height, int32_t byteCount);
/* Captures write only the first `byteCount` bytes of the buffer (-1: all of it). */
VLXSIM_API void vlxsimSetCaptureLimit(int32_t byteCount);
/* Twelve words: API, hardware, firmware, each major-high, major-low, minor-high, minor-low. */
VLXSIM_API void vlxsimSetVersion(const uint16_t words[12]);
/* The whole 9-byte record; the scanner copies bytes 4 to 8 into the caller's record. */
VLXSIM_API void vlxsimSetDeviceInfo(const uint8_t record[9]);
VLXSIM_API void vlxsimSetSerialNumber(const uint8_t serial[8]);
/* 128 statuses; an interface whose status is 0 has a scanner that opens. */
VLXSIM_API void vlxsimSetInterfaces(const int32_t statuses[128]);
/* What vlxGetBaseInterfaceNumber returns, unchecked (negative values included). */
VLXSIM_API void vlxsimSetBaseInterface(int32_t number);
/* The option word of every connected scanner; reading gives that of the scanner
 * vlxScanOpenDevice opens (interface 0's while the base interface is out of range). With
 * VLXSIM_STATE, this, vlxsimSetBaseInterface and vlxsimSetMemorySize change the state file too. */
VLXSIM_API void vlxsimSetOptions(uint32_t options);
VLXSIM_API uint32_t vlxsimGetOptions(void);
VLXSIM_API void vlxsimSetFingerPresent(int present);
VLXSIM_API void vlxsimSetFingerIdentity(uint32_t identity);
VLXSIM_API void vlxsimSetFakeFinger(int fake);
/* What vlxScanGetExtMemorySize reports; the memory is resized and zero-filled. */
VLXSIM_API void vlxsimSetMemorySize(int32_t size);

/* The logging settings last given to vlxSetLoggingFacilityLevel. Copies the file name into
 * `fileName` (up to size - 1 bytes, NUL-terminated); returns 0 when the name was NULL or no
 * call was made, 1 otherwise. */
VLXSIM_API int vlxsimGetLogging(uint32_t* mask, uint32_t* level, char* fileName, size_t size);

/* --- A finger that comes and goes ------------------------------------------------------ */

/* The finger lifts by itself `holdMs` milliseconds after each image or frame capture of it and
 * comes back `awayMs` later, a new touch, as VLXSIM_FINGER=lift:HOLD_MS:AWAY_MS does: so that an
 * enrolment (wait for the finger, capture, wait for its removal, again) runs unattended. Until a
 * capture the finger stays, and each capture holds it `holdMs` longer; once lifted it comes back
 * only after a query (vlxScanIsFingerPresent or a capture) has found it gone, however slowly the
 * caller polls. Ends what vlxsimSetFingerPresent set. Returns 0 (and changes nothing) unless both
 * are above 0. */
VLXSIM_API int vlxsimSetFingerLift(int32_t holdMs, int32_t awayMs);

#define VLXSIM_MAX_TOUCH_FINGERS 64

/* The finger of each touch in turn, the last staying for every touch after: {1, 1, 2} is a
 * person who changes finger at the third touch. Touches are counted in lift mode, each return of
 * the finger one; otherwise the first finger stays. vlxsimSetFingerIdentity(n) is the list {n}.
 * Returns 0 (and changes nothing) for no list, a count of 0 or above VLXSIM_MAX_TOUCH_FINGERS. */
VLXSIM_API int vlxsimSetFingerIdentities(const uint32_t* identities, size_t count);

/* Touches since the last reset: how often the finger came back in lift mode. */
VLXSIM_API uint32_t vlxsimGetTouchCount(void);

/* --- Capture conditions and replay ---------------------------------------------------- */

/* How the finger lies on the glass in image and frame captures, each drawn from the same master
 * print: VLXSIM_CONDITION_CYCLE goes through partial, light, dark, wet, dry, moving and normal,
 * one per capture, starting over at every call. */
#define VLXSIM_CONDITION_NORMAL 0
#define VLXSIM_CONDITION_PARTIAL 1 /* off the centre: part of the print outside the sensor */
#define VLXSIM_CONDITION_LIGHT 2   /* little pressure: small and faint */
#define VLXSIM_CONDITION_DARK 3    /* pressed too hard: the valleys darken too */
#define VLXSIM_CONDITION_WET 4     /* ridges merged, moist blots */
#define VLXSIM_CONDITION_DRY 5     /* ridges broken, patchy */
#define VLXSIM_CONDITION_MOVING 6  /* smeared along a direction */
#define VLXSIM_CONDITION_CYCLE 7

/* Sets the condition of the captures that follow; returns 0 (and changes nothing) for a value
 * that is none of the above, else 1. */
VLXSIM_API int vlxsimSetCondition(int32_t condition);

/* How the finger is placed at each image or frame capture, on top of the condition. Normal: a few
 * degrees and pixels from one capture to the next. Hard, as real impressions may be: turned up to
 * 30 degrees either way, shifted far enough that two impressions may share little more than half
 * the print, and the skin stretched unevenly by up to about a ridge period. */
#define VLXSIM_IMPRESSIONS_NORMAL 0
#define VLXSIM_IMPRESSIONS_HARD 1

/* Sets the impressions of the captures that follow; returns 0 (and changes nothing) for a value
 * that is neither of the above, else 1. */
VLXSIM_API int vlxsimSetImpressions(int32_t impressions);

/* Serves the PNG and PGM pictures of `folder` instead of drawing, as VLXSIM_IMAGES does: in name
 * order, cycling, from the first one on; NULL draws again. */
VLXSIM_API void vlxsimSetImages(const char* folder);

/* --- Ground truth ----------------------------------------------------------------------- */

#define VLXSIM_MINUTIA_ENDING 1
#define VLXSIM_MINUTIA_BIFURCATION 2

/* One true minutia of a capture, placed and directed as ISO/IEC 19794-2 has it: the pixel's
 * column and row (origin at the top left); the angle in degrees from 0 up to 360,
 * counter-clockwise as a person sees the picture; an ending points back along its ridge, a
 * bifurcation along the valley between its two branches. */
typedef struct vlxsimMinutia {
    int32_t x;
    int32_t y;
    float angleDegrees;
    int32_t type; /* VLXSIM_MINUTIA_ENDING or VLXSIM_MINUTIA_BIFURCATION */
} vlxsimMinutia;

/* The true minutiae of the last image or frame capture (of any handle): the finger's own, as
 * that capture's shift, rotation and stretch placed them, those inside the picture and the
 * contact area. A condition that blurs or breaks ridges does not take minutiae away. Copies up
 * to `capacity` of them into `buffer` (NULL with capacity 0 only counts) and sets `*count` to
 * how many there are. Returns 0, with `*count` 0, when no truth is known: no capture yet, or the
 * last one drew no print (a replayed picture, fast mode, no bytes written, a refused argument
 * or fake finger); a capture without a finger has a truth of no minutiae, and a scripted
 * failure leaves the truth as it was. Returns 0 for a NULL `count`. */
VLXSIM_API int vlxsimGetTrueMinutiae(vlxsimMinutia* buffer, size_t capacity, size_t* count);

/* With `on`, captures and extended-memory transfers return at once: no image is drawn, no byte
 * of memory copied either way, and no call recorded. Handles, scripted failures, argument and
 * range checks and fake-finger refusal still hold; vlxsimReset ends it. For benchmarks of the
 * caller's own cost. */
VLXSIM_API void vlxsimSetFastMode(int on);

#ifdef __cplusplus
}
#endif

#endif
