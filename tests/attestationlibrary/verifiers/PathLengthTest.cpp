// pathLenConstraint over paths given from the root down: a CA's constraint counts the certificates
// below it that are not self-issued, except the last of the path, whatever that last one is.
#include "attestationlibrary/verifiers/CertificateRoleFlags.h"
#include "testpki/CertificateBuilder.h"
#include "testpki/CrlBuilder.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using movra::zuv::kivo::exceededPathLength;
using movra::zuv::testpki::CertificateBuilder;
using movra::zuv::testpki::IssuedCertificate;
using movra::zuv::testpki::pkiName;
using movra::zuv::testpki::subjectNameSpec;
using movra::zuv::tolm::parser::x509::Certificate;

// One CA of a path below the root: its pathLenConstraint, and whether it is self-issued (the
// subject of the certificate above it, as a new key of that CA would be).
struct CaSpec {
    std::optional<int64_t> pathLength;
    bool selfIssued = false;
};

struct PathCase {
    const char* name;
    std::optional<int64_t> rootPathLength;
    std::vector<CaSpec> cas;
    // Whether an end entity ends the path (otherwise the last CA does).
    bool endEntity;
    std::optional<size_t> exceeded;
};

void PrintTo(const PathCase& row, std::ostream* out)
{
    *out << row.name;
}

const PathCase PATH_CASES[] = {
    {"RootZeroOverOneCa", 0, {{}}, true, 0},
    {"RootOneOverOneCa", 1, {{}}, true, std::nullopt},
    {"RootZeroOverACaThatIsLast", 0, {{}}, false, std::nullopt},
    {"RootZeroOverSelfIssuedCa", 0, {{std::nullopt, true}}, true, std::nullopt},
    {"RootOneOverTwoCas", 1, {{}, {}}, true, 0},
    {"RootOneOverCaAndSelfIssuedCa", 1, {{}, {std::nullopt, true}}, true, std::nullopt},
    {"IntermediateZeroOverAnotherCa", std::nullopt, {{0}, {}}, true, 1},
    {"IntermediateZeroOverItsLeaf", 1, {{0}}, true, std::nullopt},
    {"NoConstraints", std::nullopt, {{}, {}, {}}, true, std::nullopt},
};

class PathLength : public testing::TestWithParam<PathCase> {};

TEST_P(PathLength, NamesTheFirstCaWhoseConstraintIsExceeded)
{
    const PathCase& row = GetParam();
    CertificateBuilder root = CertificateBuilder::rootCa();
    root.spec.pathLength = row.rootPathLength;
    std::vector<IssuedCertificate> issued{root.selfSigned()};
    for (size_t index = 0; index < row.cas.size(); ++index) {
        CertificateBuilder ca = CertificateBuilder::platformCa();
        ca.spec.pathLength = row.cas[index].pathLength;
        if (row.cas[index].selfIssued) {
            ca.subject(subjectNameSpec(issued.back().x509.get()));
        } else {
            ca.subject(pkiName("Movra ZUV Test CA " + std::to_string(index)));
        }
        issued.push_back(ca.issuedBy(issued.back()));
    }
    if (row.endEntity) {
        issued.push_back(CertificateBuilder::tcbSigning().issuedBy(issued.back()));
    }

    std::vector<Certificate> certificates;
    for (const IssuedCertificate& certificate : issued) {
        certificates.push_back(Certificate::parse(certificate.pem));
    }
    std::vector<const Certificate*> path;
    for (const Certificate& certificate : certificates) {
        path.push_back(&certificate);
    }
    EXPECT_EQ(exceededPathLength(path), row.exceeded);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathLength, testing::ValuesIn(PATH_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
