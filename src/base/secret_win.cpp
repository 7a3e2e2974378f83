// The Windows form of the secret layer: the data-protection service of the signed-in user (DPAPI)
// encrypts and authenticates the value with that user's key, so only the same user can read it back;
// no key file is needed. Base64 comes from the same system library, crypt32, which is opened at the
// first use of a secret (from System32 only) rather than by the loader at start.
#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

#include <cstring>

#include "base/secret.h"
#include "base/shared_library.h"
#include "base/windows_text.h"

namespace base::secret {
namespace {

constexpr wchar_t description[] = L"TessraDrop";
constexpr DWORD base64Flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;

// X(name) for each function of crypt32 that the secret layer calls.
#define TESSRA_CRYPT32_FUNCTIONS(X) X(CryptProtectData) X(CryptUnprotectData) X(CryptBinaryToStringA) X(CryptStringToBinaryA)

struct crypt32Functions {
#define TESSRA_CRYPT32_MEMBER(name) decltype(&::name) name = nullptr;
    TESSRA_CRYPT32_FUNCTIONS(TESSRA_CRYPT32_MEMBER)
#undef TESSRA_CRYPT32_MEMBER
};

Result<crypt32Functions> load() {
    TRY_ASSIGN(const SharedLibrary library, SharedLibrary::open({"crypt32.dll"}, "Windows 数据保护（crypt32）"));
    crypt32Functions f;
    const char* absent = nullptr;
#define TESSRA_CRYPT32_BIND(name) \
    if (!library.bind(f.name, #name)) absent = #name;
    TESSRA_CRYPT32_FUNCTIONS(TESSRA_CRYPT32_BIND)
#undef TESSRA_CRYPT32_BIND
    if (absent != nullptr) return fail(library.missing(absent));
    return f;
}

// The table, loaded at the first call from any thread; the same answer afterwards.
const Result<crypt32Functions>& crypt32() {
    static const Result<crypt32Functions> loaded = load();
    return loaded;
}

Result<std::string> toBase64(const crypt32Functions& f, const BYTE* bytes, DWORD size) {
    DWORD chars = 0;
    if (!f.CryptBinaryToStringA(bytes, size, base64Flags, nullptr, &chars))
        return fail(windows::systemError("无法编码数据", GetLastError()));
    std::string text(chars, '\0');
    if (!f.CryptBinaryToStringA(bytes, size, base64Flags, text.data(), &chars))
        return fail(windows::systemError("无法编码数据", GetLastError()));
    text.resize(chars);  // the second call counts without the terminating zero
    return text;
}

// Standard Base64 with padding only: the system decoder also takes white space and missing padding,
// so what it decodes must encode back to the same text.
Result<std::string> fromBase64(const crypt32Functions& f, std::string_view text) {
    const std::string invalid = "受保护数据不是有效的 Base64 文本";
    DWORD size = 0;
    if (text.size() % 4 != 0 ||
        !f.CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
        return fail(invalid);
    std::string bytes(size, '\0');
    if (!f.CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                                reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr))
        return fail(invalid);
    bytes.resize(size);
    auto again = toBase64(f, reinterpret_cast<const BYTE*>(bytes.data()), size);
    if (!again || *again != text) return fail(invalid);
    return bytes;
}

}  // namespace

Result<std::string> protect(std::string_view plain, const std::filesystem::path&, const Context&) {
    if (plain.empty()) return std::string();
    TRY_ASSIGN(const crypt32Functions f, crypt32());
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    if (!f.CryptProtectData(&in, description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return fail(windows::systemError("无法加密数据", GetLastError()));
    auto text = toBase64(f, out.pbData, out.cbData);
    LocalFree(out.pbData);
    return text;
}

Result<std::string> unprotect(std::string_view text, const std::filesystem::path&, const Context&) {
    if (text.empty()) return std::string();
    TRY_ASSIGN(const crypt32Functions f, crypt32());
    TRY_ASSIGN(std::string raw, fromBase64(f, text));
    DATA_BLOB in{static_cast<DWORD>(raw.size()), reinterpret_cast<BYTE*>(raw.data())};
    DATA_BLOB out{};
    // Another user's value, another computer's or altered bytes all end here; the error never quotes `text`.
    if (!f.CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return fail("无法解密受保护的数据");
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

// A DPAPI blob begins with its version, 1, then the identifier of its provider (20 bytes in all); the
// identifier differs between implementations, so only the version and the length are checked.
bool looksProtected(std::string_view text) {
    const auto& f = crypt32();
    if (!f) return false;
    auto raw = fromBase64(*f, text);
    static constexpr unsigned char version[] = {1, 0, 0, 0};
    return raw && raw->size() > 20 && std::memcmp(raw->data(), version, sizeof version) == 0;
}

}  // namespace base::secret
