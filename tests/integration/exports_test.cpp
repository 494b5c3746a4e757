// What the built libraries export to the client module.
#include <gtest/gtest.h>

#include <filesystem>

#include "host_runner.h"

using namespace testsupport;

namespace {

// The add-on exports vessel add-ons call by name, with plain C names.
const char* const addon_exports[] = {"nevcSetFlags",    "nevcAddLight",    "nevcBindLightThruster", "nevcBindLightAnim",
                                     "nevcLightRemove", "nevcBindTexture", "nevcBindExtMesh"};

}  // namespace

TEST(Exports, SharedObjectExportsOnlyTheBoundary) {
  run_result r = run("nm -D --defined-only " + shell_quote(std::string(NEVO_BINARY_DIR) + "/bin/libnevo.so"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(" T initint\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" T nevo_interface_get\n"), std::string::npos) << r.out;
  for (const char* name : addon_exports) EXPECT_NE(r.out.find(std::string(" T ") + name + "\n"), std::string::npos) << name;
  // Nothing of the library's inside leaks out.
  EXPECT_EQ(r.out.find("_ZN4nevo"), std::string::npos) << r.out;
}

// Needs no Wine: it reads the file, so it runs on every machine.
TEST(Exports, WindowsLibraryIsA32BitDllWithBothExports) {
  const std::string dir = NEVO_WIN32_BUILD_DIR;
  if (dir.empty()) GTEST_SKIP() << "no Windows build folder given (NEVO_WIN32_BUILD_DIR)";
  std::string dll = dir + "/bin/nevo.dll";
  ASSERT_TRUE(std::filesystem::exists(dll)) << dll << " was not built";
  run_result r = run("i686-w64-mingw32-objdump -p " + shell_quote(dll));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("file format pei-i386"), std::string::npos) << r.out.substr(0, 400);
  EXPECT_NE(r.out.find("\tDLL\n"), std::string::npos) << r.out.substr(0, 400);
  auto exports_at = r.out.find("[Ordinal/Name Pointer] Table");
  ASSERT_NE(exports_at, std::string::npos) << r.out;
  std::string table = r.out.substr(exports_at, 2000);
  EXPECT_NE(table.find(" initint\n"), std::string::npos) << table;
  EXPECT_NE(table.find(" nevo_interface_get\n"), std::string::npos) << table;
  for (const char* name : addon_exports) EXPECT_NE(table.find(std::string(" ") + name + "\n"), std::string::npos) << name;
}
