// The widget starts itself again once for its allocator's settings; given a file capability and
// run by an ordinary user (secure mode, where glibc drops the tunable it starts again with), or
// started through the dynamic loader (where /proc/self/exe is the loader), it must not: it would
// start again forever, or hand its arguments to the loader. A command line that does not read
// ends the program at once, so a run that ends with the widget's own exit 2 shows it went on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "security_support.h"

namespace tessary::security {
namespace {

struct Start {
  const char* name;
  bool capability;     // the copy carries cap_net_bind_service+ep and runs as "nobody"
  bool throughLoader;  // run as `ld.so copy ...`
};

TEST(RestartGuard, ALongRunGoesOnInSecureModeAndThroughTheLoader) {
  const fs::path loader = "/lib64/ld-linux-x86-64.so.2";
  const Start starts[] = {
      {"plain", false, false},
      {"a file capability, an ordinary user", true, false},
      {"through the loader", false, true},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    TempHome home;
    // Readable and runnable by "nobody": the scratch folder itself is 0700.
    const fs::path folder = home.path() / "bin";
    fs::create_directories(folder);
    for (fs::path p = folder; p != p.root_path(); p = p.parent_path()) {
      if (p == fs::temp_directory_path())
        break;
      fs::permissions(p, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    }
    const fs::path copy = folder / "tessary-widget";
    fs::copy_file(widgetProgram(), copy);
    fs::permissions(copy, fs::perms(0755));
    std::vector<std::string> arguments = {"--watch", "--no-such-option"};
    fs::path program = copy;
    if (start.capability) {
      if (::geteuid() != 0)
        GTEST_SKIP() << "setting a file capability and changing user need root";
      const std::string setcap = "setcap cap_net_bind_service+ep '" + copy.string() + "'";
      if (std::system(setcap.c_str()) != 0)
        GTEST_SKIP() << "this file system takes no file capability";
      program = "/usr/bin/setpriv";
      arguments.insert(arguments.begin(),
                       {"--reuid=65534", "--regid=65534", "--clear-groups", "--", copy.string()});
    } else if (start.throughLoader) {
      if (!fs::exists(loader))
        GTEST_SKIP() << "no " << loader;
      program = loader;
      arguments.insert(arguments.begin(), copy.string());
    }
    const ProgramRun run =
        runProgram(program, arguments, home.environment(), home.captures(start.name), "/dev/null",
                   std::chrono::seconds(10));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("unknown option '--no-such-option'"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tessary::security
