/* Wire formats and result codes of the verification enclave's three calls.
 *
 * Records use the host's 64-bit little-endian layout; pointers are 8-byte host addresses; padding
 * is ignored on input. The layouts are fixed: the static assertions below pin every offset. */
#ifndef ZUV_JARN_TYPES_H
#define ZUV_JARN_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status of an enclave call, as returned by jarnEnclaveCall and by each entry of an image's call
 * table. Values 0 to 3 are the bridges' own results; 4 is made by the runtime alone and never by a
 * bridge. */
typedef enum CallStatus {
    CALL_SUCCESS = 0,
    CALL_ERROR_UNEXPECTED = 1,
    CALL_ERROR_INVALID_PARAMETER = 2,
    CALL_ERROR_OUT_OF_MEMORY = 3,
    /* The calling thread is inside one of the enclave's outside calls: nested calls are refused. */
    CALL_ERROR_NESTED_CALL_REFUSED = 4
} CallStatus;

/* Call indexes of the enclave. */
enum JarnCallIndex {
    JARN_CALL_EXTRACT_FMSPC_AND_CA = 0,
    JARN_CALL_GET_SUPPLEMENTAL_DATA_SIZE = 1,
    JARN_CALL_VERIFY_QUOTE = 2
};

/* Result of each enclave call, written at offset 0 of its record. */
typedef enum EnclaveError {
    JARN_SUCCESS = 0x0000,
    JARN_ERR_UNEXPECTED = 0xE001,
    JARN_ERR_INVALID_PARAMETER = 0xE002,
    JARN_ERR_OUT_OF_MEMORY = 0xE003,
    JARN_ERR_UNSUPPORTED_CERT_DATA = 0xE01C,
    JARN_ERR_QUOTE_UNSUPPORTED_FORMAT = 0xE01D,
    JARN_ERR_REPORT_FAILED = 0xE01E,
    JARN_ERR_QE_REPORT_INVALID_SIGNATURE = 0xE01F,
    JARN_ERR_QE_REPORT_UNSUPPORTED_FORMAT = 0xE020,
    JARN_ERR_PCK_CERT_UNSUPPORTED_FORMAT = 0xE021,
    JARN_ERR_INVALID_PCK_CERT = 0xE022,
    JARN_ERR_TCBINFO_UNSUPPORTED_FORMAT = 0xE023,
    JARN_ERR_TCBINFO_MISMATCH = 0xE024,
    JARN_ERR_QEIDENTITY_UNSUPPORTED_FORMAT = 0xE025,
    JARN_ERR_QEIDENTITY_MISMATCH = 0xE026,
    JARN_ERR_TCB_OUT_OF_DATE = 0xE027,
    JARN_ERR_TCB_OUT_OF_DATE_CONFIG_NEEDED = 0xE028,
    JARN_ERR_RESERVED_E029 = 0xE029,
    JARN_ERR_QE_ISVSVN_OUT_OF_DATE = 0xE02A,
    JARN_ERR_RESERVED_E02B = 0xE02B,
    JARN_ERR_TCBINFO_EXPIRED = 0xE02C,
    JARN_ERR_PCK_CERT_CHAIN_EXPIRED = 0xE02D,
    JARN_ERR_CRL_EXPIRED = 0xE02E,
    JARN_ERR_SIGNING_CERT_CHAIN_EXPIRED = 0xE02F,
    JARN_ERR_QEIDENTITY_EXPIRED = 0xE030,
    JARN_ERR_CERT_REVOKED = 0xE031,
    JARN_ERR_TCB_REVOKED = 0xE032,
    JARN_ERR_TCB_CONFIG_NEEDED = 0xE033,
    JARN_ERR_CRL_UNSUPPORTED_FORMAT = 0xE038,
    JARN_ERR_QEIDENTITY_INVALID_SIGNATURE = 0xE039,
    JARN_ERR_TCBINFO_INVALID_SIGNATURE = 0xE03A
} EnclaveError;

/* Verification result written to the verify call's verdict output. */
typedef enum Verdict {
    JARN_VERDICT_OK = 0x0000,
    JARN_VERDICT_CONFIG_NEEDED = 0xE001,
    JARN_VERDICT_OUT_OF_DATE = 0xE002,
    JARN_VERDICT_OUT_OF_DATE_CONFIG_NEEDED = 0xE003,
    JARN_VERDICT_INVALID_SIGNATURE = 0xE004,
    JARN_VERDICT_REVOKED = 0xE005,
    JARN_VERDICT_UNSPECIFIED = 0xE006
} Verdict;

#define JARN_COLLATERAL_VERSION 1u
#define JARN_COLLATERAL_ITEM_COUNT 7
#define JARN_SUPPLEMENTAL_DATA_VERSION 1u
#define JARN_SUPPLEMENTAL_DATA_SIZE 120u
#define JARN_VERIFIER_REPORT_INFO_SIZE 960u
#define JARN_TARGET_INFO_SIZE 512
#define JARN_REPORT_SIZE 432
#define JARN_NONCE_SIZE 16u

/* One collateral item: a NUL-terminated text whose size counts the NUL. */
typedef struct JarnCollateralItem {
    const char* data;
    uint32_t size;
    uint32_t padding;
} JarnCollateralItem;

/* The collateral of one quote: version 1 and seven texts, in this order. */
typedef struct CollateralRecord {
    uint32_t version;
    uint32_t padding;
    JarnCollateralItem pckCrlIssuerChain;     /* 1: PEM chain of the PCK CRL's issuer and the root CA */
    JarnCollateralItem rootCaCrl;             /* 2: the root CA's CRL */
    JarnCollateralItem pckCrl;                /* 3: the PCK CRL */
    JarnCollateralItem tcbInfoIssuerChain;    /* 4: PEM chain of the TCB signing certificate and root */
    JarnCollateralItem tcbInfo;               /* 5: TCB information document (JSON) */
    JarnCollateralItem qeIdentityIssuerChain; /* 6: PEM chain of the QE identity's signer and root */
    JarnCollateralItem qeIdentity;            /* 7: QE identity document (JSON) */
} CollateralRecord;

/* The verification enclave's settings, chosen when it is loaded (the image settings of
 * jarnEnclaveCreateWithSettings; an enclave loaded without settings uses the defaults).
 * verifyCache 1 keeps what verify calls decoded and checked from one call to the next, bounded by
 * cacheEntries values and cacheBytes of their footprint (0: the default bound, 16384 values and
 * 64 MiB), and each of up to 16 calls running at once holds what its thread's calls found, at most
 * 256 values and 2 MiB more (or a sixteenth of the bound when that is less); 0 makes every call decode and check everything anew. Settings of another size or version
 * turn the cache off. */
#define JARN_VERIFY_SETTINGS_VERSION 1u
typedef struct JarnVerifySettings {
    uint32_t version;     /* JARN_VERIFY_SETTINGS_VERSION */
    uint32_t verifyCache; /* 1 on, 0 off */
    uint64_t cacheEntries;
    uint64_t cacheBytes;
} JarnVerifySettings;

/* Call 0: FMSPC and CA type ("processor" or "platform") of a quote's PCK certificate. */
typedef struct FmspcCaCallArgs {
    uint32_t result; /* out: EnclaveError */
    uint32_t padding0;
    const uint8_t* quote;
    uint32_t quoteSize;
    uint32_t padding1;
    uint8_t* fmspc;
    uint32_t fmspcSize;
    uint32_t padding2;
    char* caType;
    uint32_t caTypeSize;
    uint32_t padding3;
} FmspcCaCallArgs;

/* Call 1: the size of the supplemental data record. */
typedef struct SupplementalSizeCallArgs {
    uint32_t result; /* out: EnclaveError */
    uint32_t padding0;
    uint32_t* size; /* out: 120 */
} SupplementalSizeCallArgs;

/* Verifier report request and answer (960 bytes). */
typedef struct VerifierReportInfo {
    uint8_t nonce[JARN_NONCE_SIZE];            /* in: hashed first into the report data */
    uint8_t targetInfo[JARN_TARGET_INFO_SIZE]; /* in: the enclave that is to receive the report */
    uint8_t verifierReport[JARN_REPORT_SIZE];  /* out: the verification enclave's report */
} VerifierReportInfo;

/* Call 2: verify a quote with its collateral. */
typedef struct VerifyQuoteCallArgs {
    uint32_t result; /* out: EnclaveError */
    uint32_t padding0;
    const uint8_t* quote;
    uint32_t quoteSize;
    uint32_t padding1;
    const CollateralRecord* collateral;
    int64_t expirationCheckDate;          /* seconds since 1970-01-01T00:00:00Z, at least 1 */
    uint32_t* collateralExpirationStatus; /* out: 0, or 1 when some item has expired or is not yet issued */
    uint32_t* verdict;                    /* out: Verdict */
    VerifierReportInfo* reportInfo;       /* in/out, may be null */
    uint32_t supplementalDataSize;        /* 120 when supplementalData is given, else 0 */
    uint32_t padding2;
    uint8_t* supplementalData; /* out: SupplementalData, may be null */
} VerifyQuoteCallArgs;

/* Facts about a verification (120 bytes, integers little-endian, dates in epoch seconds). The
 * struct is packed to the wire layout; read it field by field or decode the bytes. */
#pragma pack(push, 1)
typedef struct SupplementalData {
    uint32_t version; /* 1 */
    uint32_t reserved;
    int64_t earliestIssueDate;
    int64_t tcbLevelDate;
    uint32_t pckCrlNumber;
    uint32_t rootCaCrlNumber;
    uint32_t tcbEvaluationDataNumber;
    uint8_t rootKeyId[48]; /* SHA-384 of the root CA certificate's public key bytes */
    uint8_t ppid[16];
    uint8_t cpuSvn[16];
    uint16_t pceSvn;
    uint16_t pceId;
} SupplementalData;
#pragma pack(pop)

#if defined(__cplusplus)
#define ZUV_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define ZUV_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

ZUV_STATIC_ASSERT(sizeof(void*) == 8, "the records are defined for 64-bit hosts");
ZUV_STATIC_ASSERT(sizeof(CollateralRecord) == 120, "CollateralRecord is 120 bytes");
ZUV_STATIC_ASSERT(offsetof(CollateralRecord, pckCrlIssuerChain) == 8, "item 1 at 8");
ZUV_STATIC_ASSERT(offsetof(CollateralRecord, rootCaCrl) == 24, "item 2 at 24");
ZUV_STATIC_ASSERT(offsetof(CollateralRecord, pckCrl) == 40, "item 3 at 40");
ZUV_STATIC_ASSERT(offsetof(CollateralRecord, tcbInfoIssuerChain) == 56, "item 4 at 56");
ZUV_STATIC_ASSERT(offsetof(CollateralRecord, tcbInfo) == 72, "item 5 at 72");
ZUV_STATIC_ASSERT(offsetof(CollateralRecord, qeIdentityIssuerChain) == 88, "item 6 at 88");
ZUV_STATIC_ASSERT(offsetof(CollateralRecord, qeIdentity) == 104, "item 7 at 104");
ZUV_STATIC_ASSERT(offsetof(JarnCollateralItem, size) == 8, "item size after its pointer");
ZUV_STATIC_ASSERT(sizeof(JarnVerifySettings) == 24, "JarnVerifySettings is 24 bytes");
ZUV_STATIC_ASSERT(sizeof(FmspcCaCallArgs) == 56, "FmspcCaCallArgs is 56 bytes");
ZUV_STATIC_ASSERT(offsetof(FmspcCaCallArgs, quote) == 8, "quote at 8");
ZUV_STATIC_ASSERT(offsetof(FmspcCaCallArgs, quoteSize) == 16, "quote size at 16");
ZUV_STATIC_ASSERT(offsetof(FmspcCaCallArgs, fmspc) == 24, "FMSPC at 24");
ZUV_STATIC_ASSERT(offsetof(FmspcCaCallArgs, fmspcSize) == 32, "FMSPC size at 32");
ZUV_STATIC_ASSERT(offsetof(FmspcCaCallArgs, caType) == 40, "CA type at 40");
ZUV_STATIC_ASSERT(offsetof(FmspcCaCallArgs, caTypeSize) == 48, "CA type size at 48");
ZUV_STATIC_ASSERT(sizeof(SupplementalSizeCallArgs) == 16, "SupplementalSizeCallArgs is 16 bytes");
ZUV_STATIC_ASSERT(offsetof(SupplementalSizeCallArgs, size) == 8, "size pointer at 8");
ZUV_STATIC_ASSERT(sizeof(VerifyQuoteCallArgs) == 80, "VerifyQuoteCallArgs is 80 bytes");
ZUV_STATIC_ASSERT(offsetof(VerifyQuoteCallArgs, quote) == 8, "quote at 8");
ZUV_STATIC_ASSERT(offsetof(VerifyQuoteCallArgs, quoteSize) == 16, "quote size at 16");
ZUV_STATIC_ASSERT(offsetof(VerifyQuoteCallArgs, collateral) == 24, "collateral at 24");
ZUV_STATIC_ASSERT(offsetof(VerifyQuoteCallArgs, expirationCheckDate) == 32, "date at 32");
ZUV_STATIC_ASSERT(offsetof(VerifyQuoteCallArgs, collateralExpirationStatus) == 40, "status at 40");
ZUV_STATIC_ASSERT(offsetof(VerifyQuoteCallArgs, verdict) == 48, "verdict at 48");
ZUV_STATIC_ASSERT(offsetof(VerifyQuoteCallArgs, reportInfo) == 56, "report info at 56");
ZUV_STATIC_ASSERT(offsetof(VerifyQuoteCallArgs, supplementalDataSize) == 64, "supplemental size at 64");
ZUV_STATIC_ASSERT(offsetof(VerifyQuoteCallArgs, supplementalData) == 72, "supplemental data at 72");
ZUV_STATIC_ASSERT(sizeof(VerifierReportInfo) == 960, "VerifierReportInfo is 960 bytes");
ZUV_STATIC_ASSERT(offsetof(VerifierReportInfo, targetInfo) == 16, "target info at 16");
ZUV_STATIC_ASSERT(offsetof(VerifierReportInfo, verifierReport) == 528, "report at 528");
ZUV_STATIC_ASSERT(sizeof(SupplementalData) == 120, "SupplementalData is 120 bytes");
ZUV_STATIC_ASSERT(offsetof(SupplementalData, earliestIssueDate) == 8, "issue date at 8");
ZUV_STATIC_ASSERT(offsetof(SupplementalData, tcbLevelDate) == 16, "TCB level date at 16");
ZUV_STATIC_ASSERT(offsetof(SupplementalData, pckCrlNumber) == 24, "PCK CRL number at 24");
ZUV_STATIC_ASSERT(offsetof(SupplementalData, rootCaCrlNumber) == 28, "root CA CRL number at 28");
ZUV_STATIC_ASSERT(offsetof(SupplementalData, tcbEvaluationDataNumber) == 32, "evaluation number at 32");
ZUV_STATIC_ASSERT(offsetof(SupplementalData, rootKeyId) == 36, "root key ID at 36");
ZUV_STATIC_ASSERT(offsetof(SupplementalData, ppid) == 84, "PPID at 84");
ZUV_STATIC_ASSERT(offsetof(SupplementalData, cpuSvn) == 100, "CPU SVN at 100");
ZUV_STATIC_ASSERT(offsetof(SupplementalData, pceSvn) == 116, "PCE SVN at 116");
ZUV_STATIC_ASSERT(offsetof(SupplementalData, pceId) == 118, "PCE ID at 118");

#ifdef __cplusplus
}
#endif

#endif
