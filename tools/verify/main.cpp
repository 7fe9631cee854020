// zuv-verify: verifies a quote with its collateral in the verification enclave (see --help).
#include "VerifyTool.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    try {
        const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        return movra::zuv::tools::verify::runVerifyTool(arguments, std::cout, std::cerr);
    } catch (...) {
        return 2;
    }
}
