// zuv._native: the appraisal (zuv/appraisal/Verifier.hpp) for the Python package zuv. It opens the
// verification enclave, appraises one quote as zuv-verify does and renders the result JSON and the
// signed attestation result; the package's Python layer reads the result JSON into its objects.
// Every error of the appraisal is raised as the package's exception for its kind (zuv._errors), with
// the message zuv-verify prints; nothing else is raised but MemoryError, and no C++ exception leaves.
#include "appraisal/ImageLocation.h"
#include "zuv/appraisal/AppraisalPolicy.hpp"
#include "zuv/appraisal/AppraisalResult.hpp"
#include "zuv/appraisal/Ear.hpp"
#include "zuv/appraisal/Verifier.hpp"
#include "zuv/host/Files.hpp"
#include "zuv/host/Result.hpp"
#include "zuv/host/Version.hpp"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace movra::zuv::python {

namespace {

// The largest quote taken: the bound zuv-verify puts on the quote file it reads.
constexpr size_t MAX_QUOTE_SIZE = static_cast<size_t>(host::MAX_INPUT_FILE_SIZE);

// Raises the package's exception for an error's kind: InputError, PolicyError, ImageError or
// VerificationError (zuv._errors), with the kind's name and the platform's code as attributes.
[[noreturn]] void raise(const host::Error& error, const char* exceptionName = nullptr)
{
    if (error.kind == host::ErrorKind::OutOfMemory) {
        throw std::bad_alloc();
    }
    const char* name = exceptionName;
    if (name == nullptr) {
        switch (error.kind) {
        case host::ErrorKind::InvalidArgument:
        case host::ErrorKind::FileMissing:
        case host::ErrorKind::FileUnreadable:
        case host::ErrorKind::TextHoldsNul:
            name = "InputError";
            break;
        case host::ErrorKind::ImageNotLoaded:
            name = "ImageError";
            break;
        case host::ErrorKind::OutOfMemory:
        case host::ErrorKind::CallFailed:
        case host::ErrorKind::EnclaveFailed:
        case host::ErrorKind::UnexpectedAnswer:
            name = "VerificationError";
            break;
        }
    }
    const py::object type = py::module_::import("zuv._errors").attr(name);
    const py::object exception = type(error.message, std::string(host::errorKindName(error.kind)), error.code);
    PyErr_SetObject(type.ptr(), exception.ptr());
    throw py::error_already_set();
}

host::Error inputError(std::string message)
{
    return host::Error{host::ErrorKind::InvalidArgument, 0, std::move(message)};
}

// One appraisal and its result JSON, rendered once; the signed result is made from the same appraisal.
class Appraised {
public:
    Appraised(appraisal::Appraisal appraisal, std::string resultJson)
        : appraisal_(std::move(appraisal)), resultJson_(std::move(resultJson))
    {
    }

    // The result JSON text (docs/schema/verify-result.v1.json), one line.
    const std::string& resultJson() const noexcept { return resultJson_; }

    // The EAR signed with signingKeyPem at issuedAt (seconds; 0 for now), eat_nonce the nonce
    // given, else the one the verification echoed.
    std::string ear(const std::string& signingKeyPem, const std::optional<std::string>& nonce, int64_t issuedAt) const
    {
        appraisal::EarOptions options;
        options.signingKeyPem = signingKeyPem;
        options.issuedAt = issuedAt != 0 ? issuedAt : static_cast<int64_t>(std::time(nullptr));
        options.nonce = nonce ? nonce : appraisal_.nonce;
        options.build = "zuv-python " + std::string(host::hostLibraryVersion());
        auto token = appraisal::buildEar(appraisal_, options);
        if (!token.ok()) {
            const host::Error& error = token.error();
            raise(error.kind == host::ErrorKind::InvalidArgument
                      ? host::Error{error.kind, error.code, "signing key: " + error.message}
                      : error);
        }
        return std::move(token).value();
    }

private:
    appraisal::Appraisal appraisal_;
    std::string resultJson_;
};

// An open verification enclave; its verify calls run with the interpreter lock released, several at once.
class NativeVerifier {
public:
    explicit NativeVerifier(const std::string& imagePath) : imagePath_(imagePath), verifier_(open(imagePath)) {}

    std::string imagePath() const { return imagePath_; }

    // The trust anchor's SHA-256 fingerprint, or None when the image has no readable anchor file.
    std::optional<std::string> trustAnchorSha256() const
    {
        const host::TrustAnchor& anchor = verifier_->trustAnchor();
        return anchor.known ? std::optional<std::string>(anchor.sha256) : std::nullopt;
    }

    // Verifies quote with the collateral of a folder or bundle, or of a store (collateralKind
    // "collateral" or "store"), under the policy file text policyJson (None: the defaults) at
    // checkDate (seconds since the epoch; None: now), echoing nonce.
    Appraised verify(const py::buffer& quote, const std::string& collateralKind, const std::string& collateralPath,
                     const std::optional<std::string>& policyJson, std::optional<int64_t> checkDate,
                     const std::optional<std::string>& nonce) const
    {
        const std::vector<uint8_t> quoteBytes = copiedQuote(quote);
        appraisal::AppraisalPolicy policy;
        if (policyJson) {
            auto parsed = appraisal::parsePolicyJson(*policyJson);
            if (!parsed.ok()) {
                raise(parsed.error(), "PolicyError");
            }
            policy = std::move(parsed).value();
        }
        appraisal::AppraisalOptions options;
        options.checkDate = checkDate ? *checkDate : static_cast<int64_t>(std::time(nullptr));
        options.nonce = nonce;
        const bool fromStore = collateralKind == "store";
        if (!fromStore && collateralKind != "collateral") {
            raise(inputError("the collateral kind must be 'collateral' or 'store', not '" + collateralKind + "'"));
        }
        std::optional<host::Result<appraisal::Appraisal, appraisal::AppraisalError>> appraised;
        std::optional<host::Result<std::string>> json;
        {
            const py::gil_scoped_release unlocked;
            // A folder or a bundle is read before the enclave is called, so that its problems come first.
            const auto source =
                fromStore
                    ? host::Result<appraisal::CollateralSource>(appraisal::CollateralSource::store(collateralPath))
                    : appraisal::CollateralSource::folderOrBundle(collateralPath).loaded();
            if (!source.ok()) {
                json.emplace(source.error());
            } else {
                appraised.emplace(verifier_->appraise(quoteBytes, source.value(), policy, options));
                if (appraised->ok()) {
                    json.emplace(appraisal::buildResultJson(appraised->value()));
                }
            }
        }
        if (appraised && !appraised->ok()) {
            raise(appraised->error().error);
        }
        if (!json->ok()) {
            raise(json->error());
        }
        return Appraised(std::move(*appraised).value(), std::move(*json).value());
    }

private:
    static std::unique_ptr<appraisal::Verifier> open(const std::string& imagePath)
    {
        auto opened = appraisal::Verifier::open(imagePath);
        if (!opened.ok()) {
            raise(opened.error());
        }
        return std::make_unique<appraisal::Verifier>(std::move(opened).value());
    }

    // The quote's bytes, copied so that the caller's buffer may change while the enclave verifies.
    static std::vector<uint8_t> copiedQuote(const py::buffer& quote)
    {
        const py::buffer_info info = quote.request();
        if (info.ndim != 1 || info.itemsize != 1 || (info.strides.size() == 1 && info.strides[0] != 1)) {
            raise(inputError("the quote must be bytes (a contiguous buffer of bytes)"));
        }
        const auto size = static_cast<size_t>(info.size);
        if (size == 0) {
            raise(inputError("the quote is empty"));
        }
        if (size > MAX_QUOTE_SIZE) {
            raise(inputError("the quote is larger than " + std::to_string(MAX_QUOTE_SIZE) + " bytes"));
        }
        const auto* bytes = static_cast<const uint8_t*>(info.ptr);
        return std::vector<uint8_t>(bytes, bytes + size);
    }

    std::string imagePath_;
    std::unique_ptr<appraisal::Verifier> verifier_;
};

} // namespace

} // namespace movra::zuv::python

PYBIND11_MODULE(_native, module)
{
    using namespace movra::zuv;
    using python::Appraised;
    using python::NativeVerifier;

    module.doc() = "The appraisal of ZUV quotes for the zuv package (use zuv.Verifier, not this module).";
    module.attr("LIBRARY_VERSION") = std::string(host::hostLibraryVersion());
    module.attr("MAX_QUOTE_SIZE") = python::MAX_QUOTE_SIZE;

    module.def(
        "default_image_path",
        [](const std::string& moduleFile) {
            return appraisal::defaultImagePath(moduleFile, ZUV_INSTALLED_IMAGE_FROM_MODULE, ZUV_BUILD_TREE_IMAGE)
                .string();
        },
        py::arg("module_file"),
        "The image installed with the package (beside module_file's folder), else the build tree's image.");

    py::class_<Appraised>(module, "Appraised")
        .def_property_readonly("result_json", &Appraised::resultJson)
        .def("ear", &Appraised::ear, py::arg("signing_key_pem"), py::arg("nonce") = std::nullopt,
             py::arg("issued_at") = 0);

    py::class_<NativeVerifier>(module, "NativeVerifier")
        .def(py::init<const std::string&>(), py::arg("image_path"))
        .def_property_readonly("image_path", &NativeVerifier::imagePath)
        .def_property_readonly("trust_anchor_sha256", &NativeVerifier::trustAnchorSha256)
        .def("verify", &NativeVerifier::verify, py::arg("quote"), py::arg("collateral_kind"),
             py::arg("collateral_path"), py::arg("policy_json"), py::arg("check_date"), py::arg("nonce"));
}
