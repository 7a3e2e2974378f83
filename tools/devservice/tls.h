// TLS for object storage: a P-256 CA made for this run, a certificate it signs for 127.0.0.1 and
// localhost, and a server context with them. The CA's PEM file lives in a private temporary folder
// that goes with the object.
#pragma once

#include <filesystem>
#include <memory>

#include "base/error.h"
#include "listener.h"

namespace devservice {

class TlsMaterial {
public:
    static base::Result<std::unique_ptr<TlsMaterial>> make();
    ~TlsMaterial();
    TlsMaterial(const TlsMaterial&) = delete;
    TlsMaterial& operator=(const TlsMaterial&) = delete;

    SSL_CTX* context() const { return ctx_; }
    std::filesystem::path caFile() const { return dir_ / "ca.pem"; }

private:
    TlsMaterial() = default;
    SSL_CTX* ctx_ = nullptr;
    std::filesystem::path dir_;
};

}  // namespace devservice
