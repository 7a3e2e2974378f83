// libcurl, opened at the first request instead of at start (with its TLS, IDN, Kerberos, LDAP and SSH
// libraries it is most of what the program loads beyond Qt). The table holds the functions the HTTP
// client calls, under their own names and with the types of their declarations.
#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

#include "base/error.h"

namespace base::http::detail {

// X(name) for each function of the table; OpenSSL's comes from the libssl that libcurl loads.
#define TESSRA_CURL_FUNCTIONS(X)                                                                             \
    X(curl_global_init) X(curl_easy_strerror) X(curl_share_init) X(curl_share_setopt) X(curl_easy_init)     \
    X(curl_easy_cleanup) X(curl_easy_reset) X(curl_easy_setopt) X(curl_easy_getinfo) X(curl_multi_init)     \
    X(curl_multi_cleanup) X(curl_multi_add_handle) X(curl_multi_remove_handle) X(curl_multi_perform)        \
    X(curl_multi_poll) X(curl_multi_wakeup) X(curl_multi_info_read) X(curl_slist_append)                    \
    X(curl_slist_free_all)

struct curlFunctions {
#define TESSRA_CURL_MEMBER(name) decltype(&::name) name = nullptr;
    TESSRA_CURL_FUNCTIONS(TESSRA_CURL_MEMBER)
#undef TESSRA_CURL_MEMBER
    decltype(&::SSL_CTX_get_cert_store) SSL_CTX_get_cert_store = nullptr;
};

// The table, loaded and libcurl initialised at the first call from any thread; the same answer
// afterwards. An error in Chinese when libcurl or one of its functions is missing.
const Result<curlFunctions>& curl();

}  // namespace base::http::detail
