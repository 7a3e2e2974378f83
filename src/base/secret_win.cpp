// The Windows form of the secret layer: the data-protection service of the signed-in user (DPAPI)
// encrypts and authenticates the value; no key file is needed.
#include <windows.h>
#include <dpapi.h>

#include <cstring>

#include "base/crypto.h"
#include "base/secret.h"

namespace base::secret {
namespace {

constexpr wchar_t description[] = L"TessraDrop";

}  // namespace

Result<std::string> protect(std::string_view plain, const std::filesystem::path&, const Context&) {
    if (plain.empty()) return std::string();
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return fail("无法加密数据");
    }
    std::string text = crypto::base64Encode(std::string_view(reinterpret_cast<const char*>(out.pbData), out.cbData));
    LocalFree(out.pbData);
    return text;
}

Result<std::string> unprotect(std::string_view text, const std::filesystem::path&, const Context&) {
    if (text.empty()) return std::string();
    auto raw = crypto::base64Decode(text);
    if (!raw) return fail(raw.error());
    DATA_BLOB in{static_cast<DWORD>(raw->size()), reinterpret_cast<BYTE*>(raw->data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return fail("无法解密受保护的数据");
    }
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

// A DPAPI blob begins with its version (1) and the identifier of the default provider.
bool looksProtected(std::string_view text) {
    static constexpr unsigned char header[] = {1,    0,    0,    0,    0xd0, 0x8c, 0x9d, 0xdf, 0x01, 0x15,
                                               0xd1, 0x11, 0x8c, 0x7a, 0x00, 0xc0, 0x4f, 0xc2, 0x97, 0xeb};
    auto raw = crypto::base64Decode(text);
    return raw && raw->size() > sizeof header && std::memcmp(raw->data(), header, sizeof header) == 0;
}

}  // namespace base::secret
