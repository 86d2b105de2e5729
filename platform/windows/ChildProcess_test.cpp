// What Windows adds to a child's start: a job object that takes the child
// with its parent, however the parent ends.
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <thread>

#include "platform/Folders.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A parent ended at once (TerminateProcess: no destructor runs) takes its
// child with it.
TEST(WindowsChildTest, TheChildDiesWithItsParent) {
  const fs::path dir = MakePrivateFolder(fs::temp_directory_path(), "childprocess-test-");
  ChildStart start;
  start.program = ProgramFolder() / ProgramFileName("platform_test_child");
  start.arguments = {"parent"};
  start.directory = dir;
  {
    ChildProcess parent;
    std::string failure;
    ASSERT_TRUE(parent.Start(start, failure)) << failure;
    long id = 0;
    for (const auto until = Clock::now() + 30s; id == 0 && Clock::now() < until;) {
      std::ifstream in(dir / "child.id");
      if (!(in >> id)) std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(id, 0) << "the parent never started its child";
    const HANDLE child = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id));
    ASSERT_NE(child, nullptr) << "the child had already gone";
    parent.Stop(0ms);
    const DWORD waited = ::WaitForSingleObject(child, 10000);
    if (waited != WAIT_OBJECT_0) ::TerminateProcess(child, 1);
    ::CloseHandle(child);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the child ran on after its parent was ended";
  }
  EXPECT_TRUE(RemoveFolderTree(dir));
}

}  // namespace
}  // namespace platform
