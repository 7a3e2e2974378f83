/*
 * Builds a two-step certificate chain in memory and a server context that presents it. make()
 * generates two keys, has the first sign its own CA certificate and then the storage certificate
 * for the second, writes the CA certificate as PEM, and loads the storage certificate and its key
 * into the context. The CA's private key stays in memory and is freed when make() returns. Since
 * the object under construction already owns its folder and context, an early return cleans up
 * through the destructor.
 */
#include "tls.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <fstream>

namespace devservice {
namespace {

struct keyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct certFree {
    void operator()(X509* c) const { X509_free(c); }
};
using keyPtr = std::unique_ptr<EVP_PKEY, keyFree>;
using certPtr = std::unique_ptr<X509, certFree>;

// Adds one extension from its text form. "hash" is computed from the subject's public key and
// "keyid" is taken from the issuer's key identifier, so the key must be set on cert, and the
// identifier on the issuer, before this is called. X509_add_ext stores a copy, so ext is freed
// here either way.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` as `issuer` (itself when null), valid
// from an hour ago for a week.
certPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
    certPtr cert(X509_new());
    if (!cert) return nullptr;
    X509* x = cert.get();
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
    // With the top bit clear the serial fits in 16 bytes as a positive DER integer; a first byte
    // of 0xf3 becomes 0x73. With the bit set, DER would need an extra leading zero byte.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x)) != nullptr;
    BN_free(bn);
    // Version value 2 means X.509 v3, which extensions require. The start in the past lets a
    // client whose clock is a little behind accept the certificate. The subject is set before the
    // issuer because a self-signed certificate copies its own subject name.
    ok = ok && X509_set_version(x, 2) == 1 && X509_gmtime_adj(X509_getm_notBefore(x), -3600) &&
         X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600) && X509_set_pubkey(x, key) == 1 &&
         X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1 &&
         X509_set_issuer_name(x, X509_get_subject_name(issuer ? issuer : x)) == 1;
    X509* signer = issuer ? issuer : x;
    if (ca) {
        ok = ok && addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             addExtension(x, signer, NID_subject_key_identifier, "hash");
    } else {
        // Clients compare the host they connect to with the subject alternative names, so both the
        // address and "localhost" are listed there; the common name alone would not do.
        ok = ok && addExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(x, signer, NID_key_usage, "critical,digitalSignature") &&
             addExtension(x, signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(x, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
             addExtension(x, signer, NID_subject_key_identifier, "hash") &&
             addExtension(x, signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    // X509_sign returns the signature's length, hence "> 0" and not "== 1".
    ok = ok && X509_sign(x, issuerKey, EVP_sha256()) > 0;
    if (!ok) return nullptr;
    return cert;
}

// The BIO owns the memory that data points to, so the text is copied into the string before the
// BIO is freed. Empty when no BIO can be made.
std::string certificatePEM(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(std::max(n, 0L)));
    BIO_free(bio);
    return pem;
}

}  // namespace

base::Result<std::unique_ptr<TlsMaterial>> TlsMaterial::make() {
    keyPtr caKey(EVP_EC_gen("P-256")), key(EVP_EC_gen("P-256"));
    if (!caKey || !key) return base::fail("cannot generate keys");
    certPtr ca = makeCertificate(caKey.get(), "TessraDrop devservice CA", nullptr, caKey.get(), true);
    if (!ca) return base::fail("cannot make the CA certificate");
    certPtr cert = makeCertificate(key.get(), "127.0.0.1", ca.get(), caKey.get(), false);
    if (!cert) return base::fail("cannot make the storage certificate");

    std::unique_ptr<TlsMaterial> m(new TlsMaterial());
    std::string pattern = (std::filesystem::temp_directory_path() / "devservice-ca-XXXXXX").string();
    // mkdtemp replaces the X's in place and creates the folder for this user alone; afterwards
    // pattern holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) return base::fail("cannot create a folder for the CA file");
    // Recorded as soon as the folder exists, so that the failures below remove it along with m.
    m->dir_ = pattern;
    std::ofstream out(m->caFile(), std::ios::binary);
    out << certificatePEM(ca.get());
    if (!out.flush()) return base::fail("cannot write the CA file");

    m->ctx_ = SSL_CTX_new(TLS_server_method());
    // The certificate goes in before the key, so OpenSSL checks that the two match. The context
    // takes its own references, and cert and key can be freed at the end of this function.
    if (!m->ctx_ || SSL_CTX_use_certificate(m->ctx_, cert.get()) != 1 || SSL_CTX_use_PrivateKey(m->ctx_, key.get()) != 1 ||
        SSL_CTX_set_min_proto_version(m->ctx_, TLS1_2_VERSION) != 1) {
        return base::fail("cannot set up TLS for object storage");
    }
    return m;
}

TlsMaterial::~TlsMaterial() {
    if (ctx_) SSL_CTX_free(ctx_);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

}  // namespace devservice
