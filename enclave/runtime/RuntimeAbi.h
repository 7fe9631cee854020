/* The contract between the host loader and the runtime inside an enclave image: the runtime's
 * reserved call indices and their records, the table of host services handed over at start, and
 * the five outside calls. Plain C layouts, shared by the host library and the trusted runtime.
 *
 * An image exports exactly enclave_entry, g_peak_heap_used and g_checked_by_emmt (plus whatever
 * its build adds); everything the loader and the runtime exchange goes through enclave_entry:
 *
 *   uint32_t enclave_entry(uint32_t callIndex, void *record);   returns a CallStatus
 *
 * Indices below ZUV_RUNTIME_CALL_FIRST_RESERVED select an entry of the image's call table. */
#ifndef ZUV_RUNTIME_ABI_H
#define ZUV_RUNTIME_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZUV_RUNTIME_ABI_VERSION 1u

/* Reserved call indices of the runtime itself. */
#define ZUV_RUNTIME_CALL_FIRST_RESERVED 0xFFFFFF00u
/* Start the runtime; record: ZuvRuntimeInitRecord. Made once, by the loader only. */
#define ZUV_RUNTIME_CALL_INIT 0xFFFFFF00u
/* Stop the runtime before the image is unloaded; record: none. Made by the loader only. */
#define ZUV_RUNTIME_CALL_FINALIZE 0xFFFFFF01u
/* Read the enclave memory counters; record: ZuvRuntimeMemoryStats (out), outside the enclave. */
#define ZUV_RUNTIME_CALL_MEMORY_STATS 0xFFFFFF02u

/* The outside calls: made by the runtime, served by the host. */
#define ZUV_OUTSIDE_CALL_CPUID 0u         /* record: ZuvOutsideCpuidRecord */
#define ZUV_OUTSIDE_CALL_WAIT 1u          /* record: ZuvOutsideWaitRecord */
#define ZUV_OUTSIDE_CALL_WAKE 2u          /* record: ZuvOutsideWakeRecord */
#define ZUV_OUTSIDE_CALL_WAKE_AND_WAIT 3u /* record: ZuvOutsideWakeAndWaitRecord */
#define ZUV_OUTSIDE_CALL_WAKE_MANY 4u     /* record: ZuvOutsideWakeManyRecord */
#define ZUV_OUTSIDE_CALL_COUNT 5u
/* Most waiters one wake-many call may name. */
#define ZUV_OUTSIDE_WAKE_MANY_LIMIT 4096u

/* Result of a host service: 0 success, anything else failure. */
#define ZUV_HOST_SERVICE_SUCCESS 0u
#define ZUV_HOST_SERVICE_FAILURE 1u

/* Processor identification: the host executes the identification instruction for leaf and
 * sub-leaf and stores eax, ebx, ecx, edx (16 bytes). */
typedef struct ZuvOutsideCpuidRecord {
    uint32_t leaf;
    uint32_t subleaf;
    uint32_t registers[4];
} ZuvOutsideCpuidRecord;

/* Thread events. A waiter is an opaque address naming one enclave thread. Each waiter has one
 * event outside the enclave: a wake sets it, a wait blocks until it is set and then clears it, so
 * a wake that comes before the wait is not lost. */
typedef struct ZuvOutsideWaitRecord {
    const void* self;
} ZuvOutsideWaitRecord;

typedef struct ZuvOutsideWakeRecord {
    const void* waiter;
} ZuvOutsideWakeRecord;

typedef struct ZuvOutsideWakeAndWaitRecord {
    const void* waiter; /* woken first */
    const void* self;   /* then waited for */
} ZuvOutsideWakeAndWaitRecord;

typedef struct ZuvOutsideWakeManyRecord {
    const void* const* waiters;
    uint64_t count; /* at most ZUV_OUTSIDE_WAKE_MANY_LIMIT */
} ZuvOutsideWakeManyRecord;

/* Services of the host, handed to the runtime at start; the runtime keeps a copy of the table.
 * context is passed back unchanged to every function. */
typedef struct ZuvRuntimeHostServices {
    void* context;
    /* Serves outside call `index` with its record; returns a ZUV_HOST_SERVICE_* value. */
    uint32_t (*outsideCall)(void* context, uint32_t index, void* record);
    /* The platform's report creation: from 512 bytes of target information and 64 bytes of report
     * data, writes the 432-byte report of the calling enclave. Returns a ZUV_HOST_SERVICE_* value;
     * refuses target information whose reserved bytes are not zero. */
    uint32_t (*createReport)(void* context, const uint8_t* targetInfo, const uint8_t* reportData, uint8_t* report);
} ZuvRuntimeHostServices;

/* The identity an image declares at start; the host keeps it for the image's reports. */
typedef struct ZuvImageIdentity {
    uint8_t mrSigner[32];
    uint8_t attributes[16];
    uint32_t miscSelect;
    uint16_t isvProdId;
    uint16_t isvSvn;
} ZuvImageIdentity;

typedef struct ZuvRuntimeInitRecord {
    uint32_t abiVersion; /* in: ZUV_RUNTIME_ABI_VERSION */
    uint32_t recordSize; /* in: sizeof(ZuvRuntimeInitRecord) */
    uint64_t regionBase; /* in: the enclave memory region */
    uint64_t regionSize;
    const ZuvRuntimeHostServices* services; /* in: read during the call only */
    uint8_t mrEnclave[32];                  /* in: the host's measurement of the image */
    ZuvImageIdentity identity;              /* out */
    /* in: settings for the image's own code, chosen when it is loaded (their layout is the image's);
     * at most ZUV_RUNTIME_IMAGE_SETTINGS_MAX bytes, read during the call only. Size 0: none. */
    const uint8_t* settings;
    uint64_t settingsSize;
} ZuvRuntimeInitRecord;

/* Most bytes of image settings a start record may carry. */
#define ZUV_RUNTIME_IMAGE_SETTINGS_MAX 64u

typedef struct ZuvRuntimeMemoryStats {
    uint64_t regionSize;      /* bytes of the enclave memory region */
    uint64_t inUseBytes;      /* bytes of live enclave allocations, headers and rounding included */
    uint64_t peakBytes;       /* highest inUseBytes so far: the value of g_peak_heap_used */
    uint64_t liveAllocations; /* number of live enclave allocations */
} ZuvRuntimeMemoryStats;

#ifdef __cplusplus
}
#endif

#endif
