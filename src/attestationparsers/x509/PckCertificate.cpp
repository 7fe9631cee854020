#include "attestationparsers/x509/PckCertificate.h"

#include "attestationparsers/ParserExceptions.h"
#include "attestationparsers/VerifyCallCache.h"
#include "attestationparsers/x509/Asn1PairList.h"
#include "attestationparsers/x509/OpensslReaders.h"
#include "attestationparsers/x509/ZuvExtensionOids.h"
#include "opensslhelpers/OpensslError.h"
#include "opensslhelpers/OpensslTypes.h"

#include <openssl/err.h>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace movra::zuv::tolm::parser::x509 {

namespace openssl = movra::zuv::openssl;

namespace {

constexpr int PPID_LENGTH = 16;
constexpr int CPUSVN_LENGTH = 16;
constexpr int PCEID_LENGTH = 2;
constexpr int FMSPC_LENGTH = 6;
// Exact counts, not minimums. A pair with a repeated identifier overwrites the earlier value, but
// it takes one of the fixed places, so a required field is then left out and reported as missing.
constexpr int EXTENSION_PAIR_COUNT = 5;
constexpr int TCB_PAIR_COUNT = 18;

// The decoded platform extension as a verify call's cache keeps it, under the digest of the
// extension's value bytes.
struct DecodedPlatformExtension {
    // decodeZuvExtension fills this struct by position; the three byte vectors share a type, so
    // the member order must stay in step with that initialiser.
    std::vector<uint8_t> ppid;
    std::vector<uint8_t> pceId;
    std::vector<uint8_t> fmspc;
    Tcb tcb;
    int32_t zuvType = 0;
};

// The fields still to be found; a field found twice is removed once and then is gone.
template <size_t N>
class WorkingList {
public:
    explicit WorkingList(const std::array<Extension::Type, N>& required) : members_(required.begin(), required.end()) {}

    void remove(Extension::Type member) { std::erase(members_, member); }

    // Throws InvalidExtensionException prefix + the display names of the members left + "]".
    void throwIfNotEmpty(const std::string& prefix) const
    {
        if (members_.empty()) {
            return;
        }
        std::string names;
        // The names keep the order of the required list: with PPID and TCB left in that order, a
        // prefix ending in "Missing [" gives "Missing [PPID, TCB]".
        for (const Extension::Type member : members_) {
            names += (names.empty() ? "" : ", ");
            names += extensionTypeName(member);
        }
        throw InvalidExtensionException(prefix + names + "]");
    }

private:
    std::vector<Extension::Type> members_;
};

// The caller must have checked that the type is OCTET STRING, because ASN1_TYPE holds its value in
// a union and octet_string is the member for that type. A null pointer gives an empty vector.
std::vector<uint8_t> octetStringContent(const ASN1_TYPE& value)
{
    return value.value.octet_string != nullptr ? asn1StringBytes(*value.value.octet_string) : std::vector<uint8_t>();
}

// TCB ::= SEQUENCE SIZE (18) OF SEQUENCE {
//     identifier OBJECT IDENTIFIER,   -- TCB_OID.1 ... TCB_OID.16, TCB_OID.17, TCB_OID.18
//     value      ANY }                -- INTEGER (component SVN k), INTEGER (PCE SVN),
//                                     -- OCTET STRING SIZE (16) (CPU SVN)
// Pairs may come in any order; pairs with other identifiers are skipped.
Tcb decodeTcb(const ASN1_TYPE& value)
{
    std::vector<uint8_t> cpuSvn;
    std::vector<uint8_t> componentSvns(TCB_COMPONENT_OIDS.size(), 0);
    uint32_t pceSvn = 0;

    checkAsn1Type(TCB_OID, value, V_ASN1_SEQUENCE);
    const openssl::Asn1TypeListPtr pairs = decodeSequenceList(value);
    const int count = listSize(*pairs);
    if (count != TCB_PAIR_COUNT) {
        throw InvalidExtensionException("TCB length expected [18] given [" + std::to_string(count) + "]");
    }

    WorkingList<REQUIRED_TCB_EXTENSIONS.size()> missing(REQUIRED_TCB_EXTENSIONS);
    for (int index = 0; index < count; ++index) {
        const Asn1Pair pair = decodePair(TCB_OID, listElement(*pairs, index));
        const auto component = std::find(TCB_COMPONENT_OIDS.begin(), TCB_COMPONENT_OIDS.end(), pair.oid);
        if (component != TCB_COMPONENT_OIDS.end()) {
            // The position in TCB_COMPONENT_OIDS serves both as the index of the SVN and as the
            // offset from ZUV_TCB_COMP01_SVN: position 2 fills componentSvns[2] and strikes off 9
            // + 2 = 11, ZUV_TCB_COMP03_SVN. The OID array and the enum values must therefore keep
            // the same order without gaps.
            const auto position = static_cast<size_t>(std::distance(TCB_COMPONENT_OIDS.begin(), component));
            checkAsn1Type(*component, *pair.value, V_ASN1_INTEGER);
            // The low 8 bits: 300 reads as 44, a value OpenSSL cannot convert (-1) as 255.
            componentSvns[position] = static_cast<uint8_t>(ASN1_INTEGER_get(pair.value->value.integer));
            missing.remove(static_cast<Extension::Type>(static_cast<int32_t>(Extension::Type::ZUV_TCB_COMP01_SVN) +
                                                        static_cast<int32_t>(position)));
        } else if (pair.oid == PCESVN_OID) {
            checkAsn1Type(PCESVN_OID, *pair.value, V_ASN1_INTEGER);
            pceSvn = static_cast<uint32_t>(ASN1_INTEGER_get(pair.value->value.integer));
            missing.remove(Extension::Type::PCESVN);
        } else if (pair.oid == CPUSVN_OID) {
            checkAsn1TypeAndLength(CPUSVN_OID, *pair.value, V_ASN1_OCTET_STRING, CPUSVN_LENGTH);
            cpuSvn = octetStringContent(*pair.value);
            missing.remove(Extension::Type::CPUSVN);
        }
    }
    // Runs before the Tcb is built, so that the zero default of a required SVN is never returned
    // as if it had been read.
    missing.throwIfNotEmpty("Required TCB ZUV extensions not found. Missing [");
    return Tcb(std::move(cpuSvn), std::move(componentSvns), pceSvn);
}

} // namespace

PckCertificate::PckCertificate(const std::string& pem) : PckCertificate(pem, nullptr) {}

// The base is complete before the body runs, which decodeZuvExtension relies on, as it reads
// getExtensions(). An exception from it leaves no PckCertificate behind, so a half-decoded one is
// never seen.
PckCertificate::PckCertificate(const std::string& pem, VerifyCallCache* cache) : Certificate(pem, cache)
{
    decodeZuvExtension(cache);
}

PckCertificate::PckCertificate(const Certificate& certificate) : PckCertificate(certificate, nullptr) {}

PckCertificate::PckCertificate(const Certificate& certificate, VerifyCallCache* cache) : Certificate(certificate)
{
    decodeZuvExtension(cache);
}

// ZuvExtension ::= SEQUENCE SIZE (5) OF SEQUENCE {
//     identifier OBJECT IDENTIFIER,   -- ZUV_EXTENSION_OID.1 ... ZUV_EXTENSION_OID.5
//     value      ANY }                -- PPID   OCTET STRING SIZE (16)
//                                     -- TCB    SEQUENCE SIZE (18) OF pairs (decodeTcb)
//                                     -- PCEID  OCTET STRING SIZE (2)
//                                     -- FMSPC  OCTET STRING SIZE (6)
//                                     -- type   ENUMERATED
// Pairs may come in any order; pairs with other identifiers are skipped.
void PckCertificate::decodeZuvExtension(VerifyCallCache* cache)
{
    ERR_clear_error();

    const std::vector<Extension>& extensions = getExtensions();
    const auto extension = std::find_if(extensions.begin(), extensions.end(), [](const Extension& candidate) {
        return candidate.getNid() == 0 && candidate.getName() == ZUV_EXTENSION_OID;
    });
    if (extension == extensions.end()) {
        throw InvalidExtensionException("Certificate is missing ZUV Extensions OID[" + std::string(ZUV_EXTENSION_OID) +
                                        "]");
    }

    const std::vector<uint8_t>& der = extension->getValue();
    // The driver, the certificate check and the quote check of one call each read the PCK
    // certificate; what the extension decodes to depends on its value bytes alone.
    const std::string_view derText(reinterpret_cast<const char*>(der.data()), der.size());
    if (cache != nullptr) {
        if (const auto* kept = cache->findByText<DecodedPlatformExtension>(derText)) {
            ppid_ = kept->ppid;
            pceId_ = kept->pceId;
            fmspc_ = kept->fmspc;
            tcb_ = kept->tcb;
            zuvType_ = kept->zuvType;
            return;
        }
    }
    const unsigned char* cursor = der.data();
    const openssl::Asn1TypePtr value(der.empty() ? nullptr
                                                 : d2i_ASN1_TYPE(nullptr, &cursor, static_cast<long>(der.size())));
    if (!value) {
        throw InvalidExtensionException("d2i_ASN1_TYPE cannot parse data to correct type " +
                                        openssl::takeOldestErrorText());
    }

    checkAsn1Type(ZUV_EXTENSION_OID, *value, V_ASN1_SEQUENCE);
    const openssl::Asn1TypeListPtr pairs = decodeSequenceList(*value);
    const int count = listSize(*pairs);
    if (count != EXTENSION_PAIR_COUNT) {
        throw InvalidExtensionException("OID [" + std::string(ZUV_EXTENSION_OID) +
                                        "] expected to contain [5] elements when given [" + std::to_string(count) +
                                        "]");
    }

    WorkingList<REQUIRED_PCK_EXTENSIONS.size()> missing(REQUIRED_PCK_EXTENSIONS);
    for (int index = 0; index < count; ++index) {
        const Asn1Pair pair = decodePair(ZUV_EXTENSION_OID, listElement(*pairs, index));
        if (pair.oid == PPID_OID) {
            checkAsn1TypeAndLength(PPID_OID, *pair.value, V_ASN1_OCTET_STRING, PPID_LENGTH);
            ppid_ = octetStringContent(*pair.value);
            missing.remove(Extension::Type::PPID);
        } else if (pair.oid == TCB_OID) {
            tcb_ = decodeTcb(*pair.value);
            missing.remove(Extension::Type::TCB);
        } else if (pair.oid == PCEID_OID) {
            checkAsn1TypeAndLength(PCEID_OID, *pair.value, V_ASN1_OCTET_STRING, PCEID_LENGTH);
            pceId_ = octetStringContent(*pair.value);
            missing.remove(Extension::Type::PCEID);
        } else if (pair.oid == FMSPC_OID) {
            checkAsn1TypeAndLength(FMSPC_OID, *pair.value, V_ASN1_OCTET_STRING, FMSPC_LENGTH);
            fmspc_ = octetStringContent(*pair.value);
            missing.remove(Extension::Type::FMSPC);
        } else if (pair.oid == ZUV_TYPE_OID) {
            checkAsn1Type(ZUV_TYPE_OID, *pair.value, V_ASN1_ENUMERATED);
            zuvType_ = static_cast<int32_t>(static_cast<uint32_t>(ASN1_ENUMERATED_get(pair.value->value.enumerated)));
            missing.remove(Extension::Type::ZUV_TYPE);
        }
    }
    missing.throwIfNotEmpty("Required PCK ZUV extensions not found. Missing [");
    if (cache != nullptr) {
        cache->keepByText(derText, DecodedPlatformExtension{ppid_, pceId_, fmspc_, tcb_, zuvType_});
    }
}

bool PckCertificate::operator==(const PckCertificate& other) const
{
    // The base operator is called by its qualified name: a plain comparison with other would
    // choose this same overload and recurse without end.
    return Certificate::operator==(other) && ppid_ == other.ppid_ && pceId_ == other.pceId_ && fmspc_ == other.fmspc_ &&
           zuvType_ == other.zuvType_ && tcb_ == other.tcb_;
}

const std::vector<uint8_t>& PckCertificate::getPpid() const
{
    return ppid_;
}

const std::vector<uint8_t>& PckCertificate::getPceId() const
{
    return pceId_;
}

const std::vector<uint8_t>& PckCertificate::getFmspc() const
{
    return fmspc_;
}

int32_t PckCertificate::getZuvType() const
{
    return zuvType_;
}

const Tcb& PckCertificate::getTcb() const
{
    return tcb_;
}

} // namespace movra::zuv::tolm::parser::x509
