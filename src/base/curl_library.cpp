/*
 * Opens libcurl and libssl at run time, fills the function table from them and initialises
 * libcurl. load stops at the first of these steps that fails, and curl keeps its outcome in a
 * static, so a failure is not retried either.
 */
#include "base/curl_library.h"

#include "base/shared_library.h"

namespace base::http::detail {
namespace {

#ifdef _WIN32
constexpr auto curlFiles = {"libcurl.dll", "libcurl-d.dll"};
constexpr auto sslFiles = {"libssl-3-x64.dll"};
#else
constexpr auto curlFiles = {"libcurl.so.4"};
constexpr auto sslFiles = {"libssl.so.3"};
#endif

Result<curlFunctions> load() {
    auto library = SharedLibrary::open(curlFiles, "libcurl");
    if (!library) return fail(library.error());
    curlFunctions f;
    const char* absent = nullptr;
#define TESSRA_CURL_BIND(name) \
    if (!library->bind(f.name, #name)) absent = #name;
    TESSRA_CURL_FUNCTIONS(TESSRA_CURL_BIND)
#undef TESSRA_CURL_BIND
    if (absent != nullptr) return fail(library->missing(absent));

    // libcurl has loaded libssl already; opening it again only finds it.
    auto ssl = SharedLibrary::open(sslFiles, "OpenSSL（libssl）");
    if (!ssl) return fail(ssl.error());
    if (!ssl->bind(f.SSL_CTX_get_cert_store, "SSL_CTX_get_cert_store")) return fail(ssl->missing("SSL_CTX_get_cert_store"));

    // Comes after the binding because both this call and its error text go through the table.
    if (CURLcode code = f.curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return fail(std::string("无法初始化 libcurl：") + f.curl_easy_strerror(code));
    return f;
}

}  // namespace

const Result<curlFunctions>& curl() {
    static const Result<curlFunctions> loaded = load();
    return loaded;
}

}  // namespace base::http::detail
