#include <filesystem>

#include "platform/testchild/TestChild.h"

int main(int argc, char** argv) {
  return platform::testchild::Run({argv + 1, argv + argc}, std::filesystem::current_path().string());
}
