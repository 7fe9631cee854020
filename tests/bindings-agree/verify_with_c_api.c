/* One verification through the C API (libzuvverifier), for the check that every binding decides
 * alike: opens the image IMAGE, verifies the quote file QUOTE with the collateral folder COLLATERAL
 * at CHECK_DATE (seconds since 1970-01-01T00:00:00Z) under the policy file POLICY ("-": the
 * defaults), and prints the result JSON on one line.
 * Usage: verify_with_c_api IMAGE QUOTE COLLATERAL POLICY CHECK_DATE. Exits 0 when a result was
 * made, whatever it decided; 1 with the API's message on stderr when none was. */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zuv/Verifier.h"

/* A quote or a policy file is a few kilobytes; anything far larger is not one. */
enum { MAX_FILE_SIZE = 1 << 20 };

/* Reads at most MAX_FILE_SIZE bytes of path into a new NUL-terminated buffer; NULL on failure. */
static uint8_t* read_file(const char* path, size_t* size)
{
    FILE* file = fopen(path, "rb");
    if (file == NULL) {
        fprintf(stderr, "%s: cannot be opened\n", path);
        return NULL;
    }
    uint8_t* data = malloc(MAX_FILE_SIZE + 1);
    if (data == NULL) {
        fclose(file);
        return NULL;
    }
    *size = fread(data, 1, MAX_FILE_SIZE, file);
    const int tooLarge = fgetc(file) != EOF;
    fclose(file);
    if (*size == 0 || tooLarge) {
        fprintf(stderr, "%s: empty, or larger than %d bytes\n", path, MAX_FILE_SIZE);
        free(data);
        return NULL;
    }
    data[*size] = 0;
    return data;
}

int main(int argc, char** argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: %s IMAGE QUOTE COLLATERAL POLICY CHECK_DATE\n", argv[0]);
        return 2;
    }
    char* end = NULL;
    errno = 0;
    const long long checkDate = strtoll(argv[5], &end, 10);
    if (errno != 0 || end == argv[5] || *end != 0 || checkDate <= 0) {
        fprintf(stderr, "%s: not a number of seconds\n", argv[5]);
        return 2;
    }
    size_t quoteSize = 0;
    uint8_t* quote = read_file(argv[2], &quoteSize);
    if (quote == NULL) {
        return 2;
    }
    size_t policySize = 0;
    uint8_t* policy = strcmp(argv[4], "-") == 0 ? NULL : read_file(argv[4], &policySize);
    if (strcmp(argv[4], "-") != 0 && policy == NULL) {
        free(quote);
        return 2;
    }
    ZuvVerifier* verifier = NULL;
    int status = zuv_verifier_open(argv[1], &verifier);
    char* result = NULL;
    char* message = NULL;
    if (status == ZUV_VERIFIER_OK) {
        status = zuv_verifier_verify(verifier, quote, quoteSize, argv[3], (const char*)policy, (int64_t)checkDate, NULL,
                                     &result, &message);
    }
    free(quote);
    free(policy);
    zuv_verifier_close(verifier);
    if (status != ZUV_VERIFIER_OK) {
        fprintf(stderr, "%s: %s\n", zuv_verifier_status_name(status), message != NULL ? message : "");
        zuv_verifier_free(message);
        return 1;
    }
    printf("%s\n", result);
    zuv_verifier_free(result);
    return 0;
}
