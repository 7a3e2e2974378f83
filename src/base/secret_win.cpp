// The Windows form of the secret layer: the data-protection service of the signed-in user (DPAPI)
// encrypts and authenticates the value; no key file is needed.
#include <windows.h>
#include <dpapi.h>

#include "base/crypto.h"
#include "base/secret.h"

namespace base::secret {
namespace {

constexpr wchar_t description[] = L"TessraDrop";

}  // namespace

Result<std::string> protect(std::string_view plain, const std::filesystem::path&) {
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

Result<std::string> unprotect(std::string_view text, const std::filesystem::path&) {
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

}  // namespace base::secret
