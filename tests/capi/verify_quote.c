/* Calls the shared library's C entry point from a C program, on the inputs that make_inputs wrote
 * into the directory given as the only argument: the quote must verify with STATUS_OK, and without
 * its QE identity with STATUS_QE_IDENTITY_MISSING. */
#include "zuv/QuoteVerification.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The whole file, followed by a NUL, in a buffer the caller frees; its length (without the NUL)
 * in *size. NULL when it cannot be read. */
static unsigned char* readFile(const char* directory, const char* name, size_t* size)
{
    char path[4096];
    FILE* file;
    long length;
    unsigned char* data;

    if (snprintf(path, sizeof path, "%s/%s", directory, name) >= (int)sizeof path) {
        return NULL;
    }
    file = fopen(path, "rb");
    if (file == NULL) {
        return NULL;
    }
    if (fseek(file, 0, SEEK_END) != 0 || (length = ftell(file)) < 0 || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        return NULL;
    }
    data = malloc((size_t)length + 1);
    if (data != NULL && fread(data, 1, (size_t)length, file) != (size_t)length) {
        free(data);
        data = NULL;
    }
    fclose(file);
    if (data != NULL) {
        data[length] = '\0';
        *size = (size_t)length;
    }
    return data;
}

static int expectStatus(const char* what, uint32_t actual, uint32_t expected)
{
    if (actual != expected) {
        fprintf(stderr, "%s: status %u, expected %u\n", what, (unsigned)actual, (unsigned)expected);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    static const char* const names[] = {"quote.bin", "pck_certificate.pem", "pck_crl.pem", "tcb_info.json",
                                        "qe_identity.json"};
    enum { QUOTE, PCK_CERTIFICATE, PCK_CRL, TCB_INFO, QE_IDENTITY, INPUT_COUNT };
    unsigned char* inputs[INPUT_COUNT] = {NULL};
    size_t sizes[INPUT_COUNT] = {0};
    const char* texts[INPUT_COUNT];
    int failures = 0;
    int i;

    if (argc != 2) {
        fprintf(stderr, "usage: %s INPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    for (i = 0; i < INPUT_COUNT; ++i) {
        inputs[i] = readFile(argv[1], names[i], &sizes[i]);
        if (inputs[i] == NULL) {
            fprintf(stderr, "cannot read %s/%s\n", argv[1], names[i]);
            failures = 1;
        }
        texts[i] = (const char*)inputs[i];
    }
    if (failures == 0 && sizes[QUOTE] > UINT32_MAX) {
        fprintf(stderr, "quote too long\n");
        failures = 1;
    }

    if (failures == 0) {
        const uint32_t quoteSize = (uint32_t)sizes[QUOTE];
        failures += expectStatus("complete collateral",
                                 zuvAttestationVerifyQuote(inputs[QUOTE], quoteSize, texts[PCK_CERTIFICATE],
                                                           texts[PCK_CRL], texts[TCB_INFO], texts[QE_IDENTITY]),
                                 STATUS_OK);
        failures += expectStatus("without QE identity",
                                 zuvAttestationVerifyQuote(inputs[QUOTE], quoteSize, texts[PCK_CERTIFICATE],
                                                           texts[PCK_CRL], texts[TCB_INFO], NULL),
                                 STATUS_QE_IDENTITY_MISSING);
    }

    for (i = 0; i < INPUT_COUNT; ++i) {
        free(inputs[i]);
    }
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
