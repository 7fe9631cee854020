/* The whole verification and appraisal of one quote from C: open the verification enclave once,
 * then hand it a quote, its collateral folder and an optional policy, and get the result JSON
 * (docs/schema/verify-result.v1.json). No exception and no allocation failure crosses these
 * functions; every failure before the result exists is a status code. */
#ifndef ZUV_VERIFIER_H
#define ZUV_VERIFIER_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define ZUV_VERIFIER_API __attribute__((visibility("default")))
#else
#define ZUV_VERIFIER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZuvVerifier ZuvVerifier;

/* Failures before a result exists. A result JSON is made whenever the enclave answered, whatever
 * it answered: its "accepted" member is the decision. */
typedef enum ZuvVerifierStatus {
    ZUV_VERIFIER_OK = 0,
    ZUV_VERIFIER_INVALID_ARGUMENT = 1, /* a null pointer where one is required, a quote too large */
    ZUV_VERIFIER_IMAGE_NOT_LOADED = 2, /* the enclave image could not be loaded */
    ZUV_VERIFIER_INPUT_UNREADABLE = 3, /* the collateral folder or one of its files */
    ZUV_VERIFIER_POLICY_INVALID = 4,   /* the policy JSON was refused */
    ZUV_VERIFIER_CALL_FAILED = 5,      /* the enclave call itself failed */
    ZUV_VERIFIER_OUT_OF_MEMORY = 6
} ZuvVerifierStatus;

/* Loads the verification enclave image at image_path into *verifier (NULL on failure). */
ZUV_VERIFIER_API int zuv_verifier_open(const char* image_path, ZuvVerifier** verifier);

/* Unloads the enclave and frees the handle; NULL is allowed. */
ZUV_VERIFIER_API void zuv_verifier_close(ZuvVerifier* verifier);

/* Verifies quote (quote_size bytes) with the seven collateral files of collateral_folder at
 * check_date (seconds since 1970-01-01T00:00:00Z; 0 for the current time), appraises the outcome
 * under policy_json (a policy file's text; NULL for the defaults), and stores the result JSON, a
 * NUL-terminated text to be released with zuv_verifier_free, in *result_json. nonce, when not NULL,
 * is echoed in the result's "nonce" member. On a status other than ZUV_VERIFIER_OK *result_json
 * is NULL and, when error_message is not NULL, *error_message holds a text saying what failed
 * (release it with zuv_verifier_free too). */
ZUV_VERIFIER_API int zuv_verifier_verify(ZuvVerifier* verifier, const uint8_t* quote, size_t quote_size,
                                         const char* collateral_folder, const char* policy_json, int64_t check_date,
                                         const char* nonce, char** result_json, char** error_message);

/* Releases a text returned by zuv_verifier_verify; NULL is allowed. */
ZUV_VERIFIER_API void zuv_verifier_free(char* text);

/* The enumerator name of a status ("ZUV_VERIFIER_OK", ...), or "ZUV_VERIFIER_UNKNOWN". */
ZUV_VERIFIER_API const char* zuv_verifier_status_name(int status);

#ifdef __cplusplus
}
#endif

#endif /* ZUV_VERIFIER_H */
