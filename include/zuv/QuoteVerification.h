/* C entry points of the quote verification library.
 *
 * Every function returns a Status value (zuv/Status.h) as a 32-bit unsigned integer, except the two
 * version functions. Texts are NUL-terminated; time values are seconds since 1970-01-01T00:00:00Z.
 * No function keeps a pointer it was given beyond the call. Usable from C and C++. */
#ifndef ZUV_QUOTE_VERIFICATION_H
#define ZUV_QUOTE_VERIFICATION_H

#include <stdint.h>

#include "zuv/Status.h"

#if defined(__GNUC__)
#define ZUV_API __attribute__((visibility("default")))
#else
#define ZUV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Size in bytes of the certification data carried by a version-3 quote. */
ZUV_API uint32_t zuvAttestationGetQECertificationDataSize(const uint8_t* quote, uint32_t quoteSize,
                                                          uint32_t* certDataSize);

/* Copies the certification data of a quote into a buffer of exactly its size (no terminator is
 * written) and stores its type. */
ZUV_API uint32_t zuvAttestationGetQECertificationData(const uint8_t* quote, uint32_t quoteSize, uint32_t bufferSize,
                                                      uint8_t* buffer, uint16_t* certDataType);

/* The library version, "1.0.0"; the text lives for the whole run. */
ZUV_API const char* zuvAttestationGetVersion(void);

/* Copies min(bufferSize, 6) bytes of "1.0.0" and its NUL into buffer. A null buffer is left alone. */
ZUV_API void zuvEnclaveAttestationGetVersion(char* buffer, uint64_t bufferSize);

/* Checks a 384-byte enclave report body against an enclave identity document. */
ZUV_API uint32_t zuvAttestationVerifyEnclaveReport(const uint8_t* enclaveReport, const char* enclaveIdentity);

/* Verifies a CRL against its issuer chain and the trusted root CA certificate (PEM texts). */
ZUV_API uint32_t zuvAttestationVerifyPCKRevocationList(const char* crl, const char* crlIssuerChain,
                                                       const char* trustedRootCaPem);

/* Verifies a PCK certificate chain with the root CA CRL (crls[0]) and the PCK CRL (crls[1]) against
 * the trusted root. expirationDate, when given and not 0, becomes the check time for expiry and is
 * remembered; a null or 0 expirationDate uses the date remembered last by any of the three entry
 * points that take one (0 before the first). Concurrent calls with different dates each use their
 * own. */
ZUV_API uint32_t zuvAttestationVerifyPCKCertificate(const char* pemCertChain, const char* const crls[2],
                                                    const char* trustedRootCaPem, const int64_t* expirationDate);

/* Verifies a TCB information document, its signing chain and freshness; expirationDate as for
 * zuvAttestationVerifyPCKCertificate. */
ZUV_API uint32_t zuvAttestationVerifyTCBInfo(const char* tcbInfo, const char* tcbInfoIssuerChain, const char* rootCaCrl,
                                             const char* trustedRootCaPem, const int64_t* expirationDate);

/* Verifies an enclave identity document, its signing chain and freshness, whatever kind of enclave
 * it describes (its "id"): the caller decides which kind the document must be for its use.
 * expirationDate as for zuvAttestationVerifyPCKCertificate. */
ZUV_API uint32_t zuvAttestationVerifyEnclaveIdentity(const char* enclaveIdentity,
                                                     const char* enclaveIdentityIssuerChain, const char* rootCaCrl,
                                                     const char* trustedRootCaPem, const int64_t* expirationDate);

/* Verifies a quote against its PCK certificate, the PCK CRL, the TCB information and, when given,
 * the QE identity (qeIdentity may be null). A version 2 identity whose "id" is not "QE" is no QE
 * identity and gives STATUS_UNSUPPORTED_QE_IDENTITY_FORMAT, as one that does not parse. */
ZUV_API uint32_t zuvAttestationVerifyQuote(const uint8_t* quote, uint32_t quoteSize, const char* pckCertificate,
                                           const char* pckCrl, const char* tcbInfo, const char* qeIdentity);

#ifdef __cplusplus
}
#endif

#endif
