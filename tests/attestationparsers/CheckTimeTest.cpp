/*
 * Checks that resolveCheckTime stores a non-zero time given by pointer and returns it on later
 * calls without an argument, and that the parser and verification libraries each hold their own
 * value. That value outlives a test, so both tests set theirs before reading.
 */
#include "attestationlibrary/CheckTime.h"
#include "attestationparsers/CheckTime.h"

#include <gtest/gtest.h>

namespace {

namespace parser = movra::zuv::tolm::parser;
namespace kivo = movra::zuv::kivo;

TEST(CheckTime, NonZeroValueIsRememberedAndReturned)
{
    const int64_t date = 1'700'000'000;
    EXPECT_EQ(parser::resolveCheckTime(&date), date);
    EXPECT_EQ(parser::resolveCheckTime(), date);
    const int64_t zero = 0;
    EXPECT_EQ(parser::resolveCheckTime(&zero), date) << "0 keeps the remembered value";
}

TEST(CheckTime, ParserAndVerificationLibrariesKeepSeparateValues)
{
    const int64_t parserDate = 1'600'000'000;
    const int64_t libraryDate = -86'400;
    parser::resolveCheckTime(&parserDate);
    kivo::resolveCheckTime(&libraryDate);
    EXPECT_EQ(parser::resolveCheckTime(), parserDate);
    EXPECT_EQ(kivo::resolveCheckTime(), libraryDate);
}

} // namespace
