/* The README's C example run as a program of its own, built with the C compiler alone against the
 * installed libzuvverifier: reads the quote file QUOTE, has verifyAndAppraise verify it with the
 * collateral COLLATERAL (a folder or a bundle) under the default policy, and prints the result
 * JSON on one line. ZUV_ENCLAVE_IMAGE is the installed image's path, given by the build.
 * Usage: verifier_consumer QUOTE COLLATERAL. Exits 0 when a result was made, whatever it decided. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "zuv/Verifier.h"

#ifndef ZUV_ENCLAVE_IMAGE
#error "ZUV_ENCLAVE_IMAGE must name the installed verification enclave image"
#endif

/* The README's example, compiled beside this file. */
char* verifyAndAppraise(const char* imagePath, const uint8_t* quote, size_t quoteSize, const char* collateralFolder,
                        const char* policyJson);

/* A quote is a few kilobytes; anything far larger is not one. */
enum { MAX_QUOTE_SIZE = 1 << 20 };

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s QUOTE COLLATERAL\n", argv[0]);
        return 2;
    }
    FILE* file = fopen(argv[1], "rb");
    if (file == NULL) {
        fprintf(stderr, "%s: cannot be opened\n", argv[1]);
        return 2;
    }
    uint8_t* quote = malloc(MAX_QUOTE_SIZE);
    if (quote == NULL) {
        fclose(file);
        return 2;
    }
    const size_t size = fread(quote, 1, MAX_QUOTE_SIZE, file);
    const int tooLarge = fgetc(file) != EOF;
    fclose(file);
    if (size == 0 || tooLarge) {
        fprintf(stderr, "%s: empty, or larger than %d bytes\n", argv[1], MAX_QUOTE_SIZE);
        free(quote);
        return 2;
    }
    char* result = verifyAndAppraise(ZUV_ENCLAVE_IMAGE, quote, size, argv[2], NULL);
    free(quote);
    if (result == NULL) {
        return 1;
    }
    printf("%s\n", result);
    zuv_verifier_free(result);
    return 0;
}
