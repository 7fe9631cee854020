// zuv-testpki's command line as a CLI11 app: its options, their help and the footer. Values are
// only recognised here; Options.cpp reads them.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>

namespace movra::zuv::tools {

struct TestPkiApp {
    std::unique_ptr<CLI::App> app;
};

TestPkiApp makeTestPkiApp();

} // namespace movra::zuv::tools
