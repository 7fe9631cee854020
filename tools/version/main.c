/* Prints the version of the quote verification library it is linked against. */
#include <stdio.h>

#include "zuv/QuoteVerification.h"

int main(void)
{
    printf("zuv quote verification library %s\n", zuvAttestationGetVersion());
    return 0;
}
