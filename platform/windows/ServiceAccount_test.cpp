#include "platform/windows/ServiceAccount.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

namespace platform {
namespace {

// The SCM splits the binary path as the C runtime does: a program in a
// folder with spaces and Polish letters, and a settings file likewise,
// come back whole.
TEST(ServiceAccountTest, TheCommandLineGivesBackEveryPathWhole) {
  const std::filesystem::path program = L"C:\\Program Files\\Varkel sklep \u0142\u00f3d\u017a\\varkel-hub.exe";
  const std::filesystem::path settings = L"C:\\ProgramData\\varkel\\ustawienia \u017c\u00f3\u0142w.json";
  const std::wstring line = ServiceCommandLine(program, {L"service", L"run", L"--settings", settings});
  EXPECT_EQ(line, L"\"" + program.wstring() + L"\" service run --settings \"" + settings.wstring() + L"\"");
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(argc, 5);
  EXPECT_EQ(std::wstring(argv[0]), program.wstring());
  EXPECT_EQ(std::wstring(argv[4]), settings.wstring());
  ::LocalFree(argv);
}

// Windows' own virtual accounts: TrustedInstaller's SID is documented;
// the name's case does not matter, since the hash is of its upper case.
TEST(ServiceAccountTest, TheVirtualAccountsSidIsWindowsOwn) {
  EXPECT_EQ(ServiceSid(L"TrustedInstaller"), L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
  EXPECT_EQ(ServiceSid(L"TRUSTEDINSTALLER"), ServiceSid(L"trustedinstaller"));
  EXPECT_EQ(ServiceSid(L"varkel-hub"), L"S-1-5-80-3878727631-1518837728-930419100-264100951-1914619908");
}

// The access list is one the system reads: protected, four entries, the
// service's with "modify" (no change of the list itself), inherited inside.
TEST(ServiceAccountTest, TheStateFolderGrantsTheServiceModifyAlone) {
  const std::wstring service = ServiceSid(L"varkel-hub");
  const std::wstring sddl = StateFolderSddl(service, L"S-1-5-21-1-2-3-1000");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(
      ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(dacl, nullptr);
  EXPECT_EQ(dacl->AceCount, 4);
  PSID service_sid = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidW(service.c_str(), &service_sid));
  bool found = false;
  for (WORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &entry));
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    if (::EqualSid(&ace->SidStart, service_sid)) {
      found = true;
      EXPECT_EQ(ace->Mask & (FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE),
                static_cast<DWORD>(FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE));
      EXPECT_EQ(ace->Mask & (WRITE_DAC | WRITE_OWNER), 0u);
    }
  }
  EXPECT_TRUE(found);
  ::LocalFree(service_sid);
  ::LocalFree(descriptor);
}

}  // namespace
}  // namespace platform
