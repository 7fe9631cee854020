// zuv-testpki: writes a sample PKI and a consistent collateral set for one quote (see --help).
#include "Tool.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return movra::zuv::tools::runTestPki(arguments, std::cout, std::cerr);
}
