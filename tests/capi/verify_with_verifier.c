/* The C host API from a C program: the build's enclave image verifies the build's sample quote
 * and collateral and the result JSON says what was decided; every failure before a result is a
 * status. Arguments: the enclave image and the sample folder (quote.bin and collateral/). */
#include "zuv/Verifier.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* 2026-01-01T00:00:00Z: inside the sample's validity windows. */
#define CHECK_DATE 1767225600

/* Failed checks are counted rather than fatal, so one run reports them all; main turns a count
   above zero into exit code 1. */
static int failures = 0;

static void expect(int condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

/* Returns a malloc'd buffer that the caller frees, or NULL when the path is too long or the file
   cannot be opened, is empty or reads short. The size means something only with a non-NULL result. */
static unsigned char* readQuote(const char* folder, size_t* size)
{
    char path[4096];
    FILE* file;
    long length;
    unsigned char* data = NULL;

    /* snprintf returns the length the whole text needs, so a result of 4096 or more means the path
       was cut. The file is opened only after that test passes. */
    if (snprintf(path, sizeof path, "%s/quote.bin", folder) >= (int)sizeof path || (file = fopen(path, "rb")) == NULL) {
        return NULL;
    }
    /* The length is the offset of the file's end, so the position must go back to the start before
       fread. */
    if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) > 0 && fseek(file, 0, SEEK_SET) == 0) {
        data = malloc((size_t)length);
        if (data != NULL && fread(data, 1, (size_t)length, file) != (size_t)length) {
            free(data);
            data = NULL;
        }
        *size = (size_t)length;
    }
    fclose(file);
    return data;
}

/* Runs one verify call and checks its status and, for a result, that it holds every wanted text. */
static void verifyCase(const char* name, ZuvVerifier* verifier, const unsigned char* quote, size_t quoteSize,
                       const char* collateral, const char* policy, const char* nonce, int wantedStatus,
                       const char* wanted1, const char* wanted2)
{
    /* Both start as NULL so that the checks below can tell whether the call set them, and so that
       the two frees at the end have defined arguments on every path. */
    char* result = NULL;
    char* message = NULL;
    const int status =
        zuv_verifier_verify(verifier, quote, quoteSize, collateral, policy, CHECK_DATE, nonce, &result, &message);
    if (status != wantedStatus) {
        fprintf(stderr, "FAILED: %s: %s (%s), expected %s\n", name, zuv_verifier_status_name(status),
                message != NULL ? message : "", zuv_verifier_status_name(wantedStatus));
        ++failures;
    } else if (status == ZUV_VERIFIER_OK) {
        /* A completed verification hands back a result and no message; a failed one does the
           reverse. */
        expect(result != NULL && message == NULL, name);
        expect(result != NULL && strstr(result, wanted1) != NULL, wanted1);
        expect(wanted2 == NULL || (result != NULL && strstr(result, wanted2) != NULL), name);
    } else {
        /* For a failure status wanted1 is looked for in the message instead of the result, and
           wanted2 is not used. */
        expect(result == NULL && message != NULL, name);
        expect(message != NULL && strstr(message, wanted1) != NULL, wanted1);
    }
    zuv_verifier_free(result);
    zuv_verifier_free(message);
}

int main(int argc, char** argv)
{
    /* Any non-null address will do here: the failed open below must overwrite it with NULL, which
       a NULL start could not show. */
    ZuvVerifier* verifier = (ZuvVerifier*)&failures;
    unsigned char* quote;
    size_t quoteSize = 0;
    char collateral[4096];

    if (argc != 3 || snprintf(collateral, sizeof collateral, "%s/collateral", argv[2]) >= (int)sizeof collateral) {
        fprintf(stderr, "usage: %s IMAGE SAMPLE_FOLDER\n", argv[0]);
        return 2;
    }
    expect(zuv_verifier_open("/nonexistent/image.so", &verifier) == ZUV_VERIFIER_IMAGE_NOT_LOADED, "missing image");
    expect(verifier == NULL, "no handle for a missing image");
    /* The quote is read only once the image has opened, and the second open replaces the NULL left
       by the first. */
    if (zuv_verifier_open(argv[1], &verifier) != ZUV_VERIFIER_OK || (quote = readQuote(argv[2], &quoteSize)) == NULL) {
        fprintf(stderr, "the image or the sample quote cannot be read\n");
        return 1;
    }

    verifyCase("defaults", verifier, quote, quoteSize, collateral, NULL, NULL, ZUV_VERIFIER_OK, "\"accepted\":true",
               "\"result\":\"JARN_SUCCESS\"");
    /* A quote that fails the policy is still a completed verification: the status is OK and the
       refusal stands in the result as accepted false with a code. */
    verifyCase("a policy the quote fails", verifier, quote, quoteSize, collateral,
               "{\"version\":1,\"isvProdId\":65535}", NULL, ZUV_VERIFIER_OK, "\"accepted\":false",
               "\"code\":\"ISVPRODID_MISMATCH\"");
    verifyCase("a nonce", verifier, quote, quoteSize, collateral, NULL, "n-123", ZUV_VERIFIER_OK, "\"nonce\":\"n-123\"",
               NULL);
    /* The minimum is given as a string instead of a number, and the message must name the
       offending field. */
    verifyCase("a malformed policy", verifier, quote, quoteSize, collateral, "{\"version\":1,\"minIsvSvn\":\"1\"}",
               NULL, ZUV_VERIFIER_POLICY_INVALID, "'minIsvSvn'", NULL);
    verifyCase("no collateral folder", verifier, quote, quoteSize, "/nonexistent/collateral", NULL, NULL,
               ZUV_VERIFIER_INPUT_UNREADABLE, "/nonexistent/collateral", NULL);
    verifyCase("no quote", verifier, NULL, 0, collateral, NULL, NULL, ZUV_VERIFIER_INVALID_ARGUMENT, "required", NULL);
    /* Without a place for the result the call must fail even though its other inputs are the good
       ones, and it must cope with having no place for the message either. */
    expect(zuv_verifier_verify(verifier, quote, quoteSize, collateral, NULL, CHECK_DATE, NULL, NULL, NULL) ==
               ZUV_VERIFIER_INVALID_ARGUMENT,
           "no place for the result");

    free(quote);
    zuv_verifier_close(verifier);
    /* Closing NULL must do nothing, as with free. */
    zuv_verifier_close(NULL);
    if (failures == 0) {
        printf("the C host API verified and appraised the sample\n");
    }
    return failures == 0 ? 0 : 1;
}
