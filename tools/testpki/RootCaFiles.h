// Reading an existing root CA (certificate and private key) to build a sample set under.
#pragma once

#include "testpki/CertificateBuilder.h"

#include <filesystem>

namespace movra::zuv::tools {

// The root CA from a PEM certificate file and a PEM private key file. Throws std::runtime_error
// naming the file when one cannot be read or decoded, or when the key is not the certificate's.
testpki::IssuedCertificate readRootCa(const std::filesystem::path& certificateFile,
                                      const std::filesystem::path& keyFile);

} // namespace movra::zuv::tools
