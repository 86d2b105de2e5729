#include "platform/windows/ServiceAccount.h"

#include <windows.h>
#include <wincrypt.h>

#include <array>
#include <stdexcept>

#include "platform/windows/CommandLine.h"

namespace platform {
namespace {

// The system's SHA-1 (CryptoAPI, in advapi32 like the rest of the
// service's calls), released on every path out.
std::array<unsigned char, 20> Sha1(const void* data, size_t size) {
  HCRYPTPROV provider = 0;
  if (!::CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    throw std::runtime_error("the system's SHA-1 is not available");
  }
  HCRYPTHASH hash = 0;
  std::array<unsigned char, 20> digest{};
  DWORD length = static_cast<DWORD>(digest.size());
  const bool ok = ::CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash) &&
                  ::CryptHashData(hash, static_cast<const BYTE*>(data), static_cast<DWORD>(size), 0) &&
                  ::CryptGetHashParam(hash, HP_HASHVAL, digest.data(), &length, 0) && length == digest.size();
  if (hash != 0) ::CryptDestroyHash(hash);
  ::CryptReleaseContext(provider, 0);
  if (!ok) throw std::runtime_error("the system's SHA-1 failed");
  return digest;
}

}  // namespace

std::wstring ServiceCommandLine(const std::filesystem::path& program,
                                const std::vector<std::filesystem::path>& arguments) {
  std::vector<std::wstring> argv{program.wstring()};
  for (const auto& argument : arguments) argv.push_back(argument.wstring());
  return CommandLineOf(argv);
}

std::wstring ServiceSid(std::wstring_view name) {
  std::wstring upper(name);
  if (!upper.empty() &&
      ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(), static_cast<int>(name.size()), upper.data(),
                      static_cast<int>(upper.size()), nullptr, nullptr, 0) == 0) {
    throw std::runtime_error("cannot upper-case a service's name");
  }
  const auto digest = Sha1(upper.data(), upper.size() * sizeof(wchar_t));
  std::wstring sid = L"S-1-5-80";
  for (size_t i = 0; i < digest.size(); i += 4) {
    const unsigned long part =
        digest[i] | digest[i + 1] << 8 | digest[i + 2] << 16 | static_cast<unsigned long>(digest[i + 3]) << 24;
    sid += L"-" + std::to_wstring(part);
  }
  return sid;
}

// P: nothing inherited from ProgramData, where users may read and create.
// OICI: files and folders inside inherit each entry. 0x1301bf is "modify":
// read, write, execute and delete, but not the access list itself.
std::wstring StateFolderSddl(std::wstring_view service_sid, std::wstring_view installer_sid) {
  return L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + std::wstring(installer_sid) + L")(A;OICI;0x1301bf;;;" +
         std::wstring(service_sid) + L")";
}

}  // namespace platform
