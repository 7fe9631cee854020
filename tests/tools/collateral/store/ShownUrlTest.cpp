// A URL's credentials never reach a message or a log: they are shown as ***, and the rest of the
// URL as given.
#include "appraisal/collateral/Download.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <variant>

namespace movra::zuv::collateral {
namespace {

struct ShownCase {
    const char* name;
    const char* url;
    const char* shown;
};

const ShownCase CASES[] = {
    {"NoCredentials", "https://collateral.example:8443/zuv/v1/tcb", "https://collateral.example:8443/zuv/v1/tcb"},
    {"UserAndPassword", "https://reader:s3cret@collateral.example/zuv", "https://***@collateral.example/zuv"},
    {"UserOnly", "http://token@127.0.0.1:8080/", "http://***@127.0.0.1:8080/"},
    {"AtInThePassword", "https://reader:p@ss@collateral.example/zuv", "https://***@collateral.example/zuv"},
    {"AtInThePathOnly", "https://collateral.example/zuv/a@b?c=d@e", "https://collateral.example/zuv/a@b?c=d@e"},
    {"AtInTheQueryOnly", "https://collateral.example?who=a@b", "https://collateral.example?who=a@b"},
    {"NoScheme", "reader:s3cret@collateral.example/zuv", "***@collateral.example/zuv"},
    {"Empty", "", ""},
};

class ShownUrl : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownUrl, CredentialsAreShownAsStarsAndTheRestAsGiven)
{
    EXPECT_EQ(shownUrl(GetParam().url), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Urls, ShownUrl, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<ShownCase>& caseInfo) { return caseInfo.param.name; });

// A port on 127.0.0.1 that refuses connections: bound, then closed.
unsigned refusingPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(DownloadFailureMessage, NamesTheUrlWithoutItsCredentials)
{
    DownloadSettings settings;
    settings.retries = 0;
    settings.connectTimeoutSeconds = 5;
    settings.timeoutSeconds = 5;
    Downloader downloader(settings);
    const std::string url = "http://reader:s3cret@127.0.0.1:" + std::to_string(refusingPort()) + "/zuv/v1/tcb";
    const auto outcome = downloader.get(url);
    ASSERT_TRUE(std::holds_alternative<DownloadFailure>(outcome));
    const DownloadFailure& failure = std::get<DownloadFailure>(outcome);
    EXPECT_EQ(failure.kind, DownloadFailureKind::ConnectFailed) << failure.message;
    EXPECT_EQ(failure.message.find("s3cret"), std::string::npos) << failure.message;
    EXPECT_EQ(failure.message.find("reader"), std::string::npos) << failure.message;
    EXPECT_EQ(failure.message.rfind("http://***@127.0.0.1:", 0), 0u) << failure.message;
}

} // namespace
} // namespace movra::zuv::collateral
