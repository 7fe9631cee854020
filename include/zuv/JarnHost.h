/* Host interface of the simulated enclave runtime: load an enclave image, call into it, unload it,
 * and check a report that an enclave made.
 *
 * An enclave is a copy of an image file loaded privately (each jarnEnclaveCreate loads its own
 * copy, so several enclaves, also of the same image, are independent) together with one reserved
 * memory region, its enclave memory. The formats of reports and target information are described
 * in docs/simulated-runtime.md. Usable from C and C++; every function may be called from several
 * threads at once, except that jarnEnclaveDestroy must not race with calls into the same enclave. */
#ifndef ZUV_JARN_HOST_H
#define ZUV_JARN_HOST_H

#include <stddef.h>
#include <stdint.h>

/* CallStatus, the status of an enclave call, is defined with the call records. */
#include "zuv/JarnTypes.h"

#if defined(__GNUC__)
#define JARN_HOST_API __attribute__((visibility("default")))
#else
#define JARN_HOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of jarnEnclaveCreate and jarnVerifyReport; 0 is the only success. */
typedef enum JarnHostResult {
    JARN_HOST_SUCCESS = 0,
    JARN_HOST_ERROR_INVALID_ARGUMENT = 1,    /* a null pointer where one is required */
    JARN_HOST_ERROR_IMAGE_UNREADABLE = 2,    /* missing, not a regular file, unreadable or too large */
    JARN_HOST_ERROR_NOT_AN_IMAGE = 3,        /* not loadable, or lacks the runtime's symbols */
    JARN_HOST_ERROR_OUT_OF_RESOURCES = 4,    /* host memory, the region reservation or a file descriptor */
    JARN_HOST_ERROR_INIT_REFUSED = 5,        /* the runtime refused to start or failed its memory check */
    JARN_HOST_ERROR_TARGET_INFO_REFUSED = 6, /* target information whose reserved bytes are not zero */
    JARN_HOST_ERROR_REPORT_NOT_AUTHENTIC = 7 /* the report's MAC does not match */
} JarnHostResult;

/* Sizes of the platform's report formats. */
#define JARN_REPORT_SIZE 432
#define JARN_REPORT_BODY_SIZE 384
#define JARN_TARGET_INFO_SIZE 512
#define JARN_REPORT_DATA_SIZE 64

typedef struct JarnEnclave JarnEnclave;

/* Loads the image at imagePath as a new enclave: measures the file, loads that exact copy, reserves
 * the enclave memory region and starts the runtime. Returns 0 and stores the enclave, or a
 * JarnHostResult error with *enclave set to null (when enclave is not null) and nothing left behind. */
JARN_HOST_API int jarnEnclaveCreate(const char* imagePath, JarnEnclave** enclave);

/* Most bytes of image settings jarnEnclaveCreateWithSettings takes. */
#define JARN_IMAGE_SETTINGS_MAX 64

/* As jarnEnclaveCreate, and hands the image settings for its own code (their layout is the
 * image's; the verification enclave's is JarnVerifySettings of zuv/JarnTypes.h): settingsSize
 * bytes at settings, at most JARN_IMAGE_SETTINGS_MAX, read during the call only. Size 0 is the same
 * as jarnEnclaveCreate. More bytes, or a null settings pointer with a size, give
 * JARN_HOST_ERROR_INVALID_ARGUMENT. */
JARN_HOST_API int jarnEnclaveCreateWithSettings(const char* imagePath, const void* settings, size_t settingsSize,
                                                JarnEnclave** enclave);

/* Stops the runtime, unloads the image and releases the region. A null enclave is ignored. */
JARN_HOST_API void jarnEnclaveDestroy(JarnEnclave* enclave);

/* Enters the enclave with a call index and the address of the call's record; returns a CallStatus.
 * An index outside the image's call table gives CALL_ERROR_INVALID_PARAMETER. */
JARN_HOST_API uint32_t jarnEnclaveCall(JarnEnclave* enclave, uint32_t callIndex, void* record);

/* Stores the address and size of the enclave's memory region. Returns 0, or
 * JARN_HOST_ERROR_INVALID_ARGUMENT for a null argument. */
JARN_HOST_API int jarnEnclaveMemoryRange(const JarnEnclave* enclave, uintptr_t* base, size_t* size);

/* Returns 0 when the 432-byte report was made by this platform (this process) for the target that
 * the 512-byte target information names; otherwise a JarnHostResult error. */
JARN_HOST_API int jarnVerifyReport(const uint8_t report[JARN_REPORT_SIZE],
                                   const uint8_t targetInfo[JARN_TARGET_INFO_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
