// zuv-collateral: a verified local collateral store, filled from a collateral service (see --help).
#include "CollateralTool.h"
#include "ExitCodes.h"

#include <unistd.h>

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    try {
        const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        return movra::zuv::tools::collateral::runCollateralTool(arguments, std::cout, std::cerr,
                                                                isatty(STDERR_FILENO) == 1);
    } catch (const std::exception& error) {
        std::cerr << "zuv-collateral: " << error.what() << "\n";
        return movra::zuv::tools::collateral::EXIT_STORE_WRITE;
    }
}
