// zuv-verify's command line as a CLI11 app: its commands, their options, help texts and footers.
// Values are only recognised here; CommandLine.cpp reads them.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>

namespace movra::zuv::tools::verify {

struct VerifyApp {
    std::unique_ptr<CLI::App> app;
    CLI::App* verify = nullptr;
    CLI::App* fmspc = nullptr;
    CLI::App* batch = nullptr;
    CLI::App* key = nullptr;
};

VerifyApp makeVerifyApp();

} // namespace movra::zuv::tools::verify
