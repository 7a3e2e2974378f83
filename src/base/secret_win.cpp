// The Windows form of the secret layer: the data-protection service of the signed-in user (DPAPI)
// encrypts and authenticates the value with that user's key, so only the same user can read it back;
// no key file is needed. Base64 comes from the same system library.
#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

#include "base/secret.h"
#include "base/windows_text.h"

namespace base::secret {
namespace {

constexpr wchar_t description[] = L"TessraDrop";
constexpr DWORD base64Flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;

Result<std::string> toBase64(const BYTE* bytes, DWORD size) {
    DWORD chars = 0;
    if (!CryptBinaryToStringA(bytes, size, base64Flags, nullptr, &chars))
        return fail(windows::systemError("无法编码数据", GetLastError()));
    std::string text(chars, '\0');
    if (!CryptBinaryToStringA(bytes, size, base64Flags, text.data(), &chars))
        return fail(windows::systemError("无法编码数据", GetLastError()));
    text.resize(chars);  // the second call counts without the terminating zero
    return text;
}

// Standard Base64 with padding only: the system decoder also takes white space and missing padding,
// so what it decodes must encode back to the same text.
Result<std::string> fromBase64(std::string_view text) {
    const std::string invalid = "受保护数据不是有效的 Base64 文本";
    DWORD size = 0;
    if (text.size() % 4 != 0 ||
        !CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
        return fail(invalid);
    std::string bytes(size, '\0');
    if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr))
        return fail(invalid);
    bytes.resize(size);
    auto again = toBase64(reinterpret_cast<const BYTE*>(bytes.data()), size);
    if (!again || *again != text) return fail(invalid);
    return bytes;
}

}  // namespace

Result<std::string> protect(std::string_view plain, const std::filesystem::path&) {
    if (plain.empty()) return std::string();
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return fail(windows::systemError("无法加密数据", GetLastError()));
    auto text = toBase64(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return text;
}

Result<std::string> unprotect(std::string_view text, const std::filesystem::path&) {
    if (text.empty()) return std::string();
    TRY_ASSIGN(std::string raw, fromBase64(text));
    DATA_BLOB in{static_cast<DWORD>(raw.size()), reinterpret_cast<BYTE*>(raw.data())};
    DATA_BLOB out{};
    // Another user's value, another computer's or altered bytes all end here; the error never quotes `text`.
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return fail("无法解密受保护的数据");
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

}  // namespace base::secret
