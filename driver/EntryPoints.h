// The driver library's exported functions: one list, expanded into the
// function-pointer types, the record of resolved entry points and the table of
// exported names. The simulated programmer checks its exports against the same list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace kest {

// The driver's calling convention: 32-bit Windows driver libraries usually export
// __stdcall functions; KESTRUNE_DRIVER_CDECL switches to __cdecl for one that does not.
// Everywhere else there is only one convention.
#if defined(_WIN32) && !defined(_WIN64)
#if defined(KESTRUNE_DRIVER_CDECL)
#define KESTRUNE_CALL __cdecl
#else
#define KESTRUNE_CALL __stdcall
#endif
#else
#define KESTRUNE_CALL
#endif

using Handle = std::uint32_t;  // opaque driver handle; 0 means none
using Status = std::int32_t;   // nonzero means success

// X(name, result, (parameters)) in the record's declared order.
#define KESTRUNE_ENTRY_POINTS(X)                                                              \
    /* connection level */                                                                     \
    X(KestUsbOpen, kest::Handle, ())                                                           \
    X(KestUsbClose, kest::Status, (kest::Handle usb))                                          \
    X(KestGetLastError, kest::Status, (char* text, std::uint32_t size))                        \
    X(KestUsbGetDLLVersion, kest::Status, (std::uint32_t * first, std::uint32_t * second))     \
    X(KestUsbGetDriverVersion, kest::Status, (std::uint32_t * first, std::uint32_t * second))  \
    X(GetFlashID, kest::Status, (kest::Handle usb, std::uint16_t * id))                        \
    X(KestUsbGetLoaderVersion, kest::Status, (kest::Handle usb, std::uint16_t * version))      \
    X(KestUsbGetPldStatus, kest::Status, (kest::Handle usb, std::uint32_t * status))           \
    X(KestUsbGetPLDID, kest::Status, (kest::Handle usb, std::uint16_t * id))                   \
    X(KestUsbResetPLD, kest::Status, (kest::Handle usb))                                       \
    X(KestUsbReset, kest::Status, (kest::Handle usb))                                          \
    X(KestUsbSetTimeOut, kest::Status, (kest::Handle usb, std::int32_t rx, std::int32_t tx))   \
    X(KestUsbDeviceCount, kest::Status, (std::uint32_t * count))                               \
    X(KestUsbDEVEnter, kest::Status, (kest::Handle usb, std::uint8_t * state))                 \
    X(KestUsbDEVExit, kest::Status, (kest::Handle usb, std::uint8_t * state))                  \
    X(KestUsbSelectFlash, kest::Status, (kest::Handle usb, std::int32_t chip))                 \
    /* device level */                                                                         \
    X(KestDevCreate, kest::Handle, ())                                                         \
    X(KestDevDestroy, kest::Status, (kest::Handle dev))                                        \
    X(KestDevIsSupported, kest::Status, (kest::Handle dev, std::uint16_t id, std::uint32_t * flag))     \
    X(KestDevIsProdSupported, kest::Status, (kest::Handle dev, std::uint16_t id, std::uint32_t * flag)) \
    X(KestDevGetFullName, kest::Status, (kest::Handle dev, std::uint16_t id, char* text, std::uint32_t size)) \
    X(KestDevGetProdName, kest::Status, (kest::Handle dev, std::uint16_t id, char* text, std::uint32_t size)) \
    X(KestDevSetWVerify, kest::Status, (kest::Handle dev, std::uint32_t on))                   \
    X(KestDevGetFlashID, kest::Status, (kest::Handle dev, kest::Handle usb, std::uint16_t * id)) \
    X(KestDevCreateFlash, kest::Handle, (kest::Handle dev, kest::Handle usb, std::uint16_t id)) \
    /* flash level */                                                                          \
    X(KestFlashBlank, kest::Status, (kest::Handle flash, std::uint32_t * value))               \
    X(KestFlashEraseAll, kest::Status, (kest::Handle flash))                                   \
    X(KestFlashEraseSector, kest::Status, (kest::Handle flash, std::uint32_t address))         \
    X(KestFlashReset, kest::Status, (kest::Handle flash))                                      \
    X(KestFlashGetDeviceSize, kest::Status, (kest::Handle flash, std::uint32_t * size))        \
    X(KestFlashSetWVerify, kest::Status, (kest::Handle flash, std::uint32_t on))               \
    X(KestFlashRead, kest::Status, (kest::Handle flash, std::uint32_t address, std::uint8_t * buffer, std::uint32_t length)) \
    X(KestFlashWrite, kest::Status, (kest::Handle flash, std::uint32_t address, const std::uint8_t* buffer, std::uint32_t length)) \
    /* bus counter */                                                                          \
    X(KestCounterGet, kest::Status, (kest::Handle flash, std::int32_t * busy, std::uint32_t * count, std::uint8_t * value, std::int32_t * timedOut)) \
    X(KestCounterStart, kest::Status, (kest::Handle flash))                                    \
    X(KestCounterReset, kest::Status, (kest::Handle flash))

namespace fn {
#define KEST_DECLARE_FN_TYPE(name, result, params) using name = result(KESTRUNE_CALL*) params;
KESTRUNE_ENTRY_POINTS(KEST_DECLARE_FN_TYPE)
#undef KEST_DECLARE_FN_TYPE
}  // namespace fn

// The resolved entry points; a null member is a function the library does not export.
struct DriverEntryPoints {
#define KEST_DECLARE_MEMBER(name, result, params) fn::name name = nullptr;
    KESTRUNE_ENTRY_POINTS(KEST_DECLARE_MEMBER)
#undef KEST_DECLARE_MEMBER
};

inline constexpr const char* kEntryPointNames[] = {
#define KEST_NAME(name, result, params) #name,
    KESTRUNE_ENTRY_POINTS(KEST_NAME)
#undef KEST_NAME
};
inline constexpr std::size_t kEntryPointCount = std::size(kEntryPointNames);
static_assert(kEntryPointCount == 36);

}  // namespace kest
