// Scoped owners for the OpenSSL objects used by the parsers and verifiers. Each alias pairs an
// OpenSSL type with its matching free function, so an object is released on every path.
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace movra::zuv::openssl {

// The free function is part of the type, so the deleter holds no data. std::unique_ptr runs it for
// a non-null pointer only, and a result returned by the free function is dropped.
template <auto FreeFunction>
struct FreeWith {
    template <typename T>
    void operator()(T* object) const noexcept
    {
        FreeFunction(object);
    }
};

// An Owner can be moved but not copied, and it must hold an object the caller really owns. A
// pointer from a get0 function is borrowed and would be freed twice.
template <typename T, auto FreeFunction>
using Owner = std::unique_ptr<T, FreeWith<FreeFunction>>;

// FreeWith passes one argument, while sk_ASN1_TYPE_pop_free also needs the function for the
// elements. It frees each element and then the stack itself.
inline void freeAsn1TypeList(STACK_OF(ASN1_TYPE) * list) noexcept
{
    sk_ASN1_TYPE_pop_free(list, ASN1_TYPE_free);
}

// OPENSSL_free is a macro and cannot be a template argument, so this function stands in for it.
inline void freeOpensslString(char* text) noexcept
{
    OPENSSL_free(text);
}

// A separate function is needed because unsigned char* does not convert to the char* that
// freeOpensslString takes.
inline void freeOpensslBytes(unsigned char* bytes) noexcept
{
    OPENSSL_free(bytes);
}

using BioPtr = Owner<BIO, BIO_free_all>;
using X509Ptr = Owner<X509, X509_free>;
using X509CrlPtr = Owner<X509_CRL, X509_CRL_free>;
using X509NamePtr = Owner<X509_NAME, X509_NAME_free>;
using X509ExtensionPtr = Owner<X509_EXTENSION, X509_EXTENSION_free>;
using X509RevokedPtr = Owner<X509_REVOKED, X509_REVOKED_free>;
using AuthorityKeyIdPtr = Owner<AUTHORITY_KEYID, AUTHORITY_KEYID_free>;
using Asn1TypePtr = Owner<ASN1_TYPE, ASN1_TYPE_free>;
using Asn1TypeListPtr = Owner<STACK_OF(ASN1_TYPE), freeAsn1TypeList>;
using Asn1IntegerPtr = Owner<ASN1_INTEGER, ASN1_INTEGER_free>;
using Asn1TimePtr = Owner<ASN1_TIME, ASN1_TIME_free>;
using Asn1ObjectPtr = Owner<ASN1_OBJECT, ASN1_OBJECT_free>;
using Asn1OctetStringPtr = Owner<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using BignumPtr = Owner<BIGNUM, BN_free>;
using EcdsaSigPtr = Owner<ECDSA_SIG, ECDSA_SIG_free>;
using EvpPkeyPtr = Owner<EVP_PKEY, EVP_PKEY_free>;
using EvpPkeyCtxPtr = Owner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using EvpMdCtxPtr = Owner<EVP_MD_CTX, EVP_MD_CTX_free>;
using EvpMdPtr = Owner<EVP_MD, EVP_MD_free>;
using OsslParamBldPtr = Owner<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using OsslParamPtr = Owner<OSSL_PARAM, OSSL_PARAM_free>;
using OpensslStringPtr = Owner<char, freeOpensslString>;
using OpensslBytesPtr = Owner<unsigned char, freeOpensslBytes>;
using LibraryContextPtr = Owner<OSSL_LIB_CTX, OSSL_LIB_CTX_free>;

} // namespace movra::zuv::openssl
