// Installation: `cmake --install` into a temporary prefix puts the program and
// its manual page in place, the manifest removes them again, and the page
// renders without roff warnings and documents every option of the usage screen.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_lumo.h"

namespace {

using lumo_test::TempDir;

struct Command {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `argv` (looked up in PATH) with extra environment settings.
Command run_command(const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
  TempDir dir;
  const std::string out_path = dir.path() + "/out";
  const std::string err_path = dir.path() + "/err";
  Command r;
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::FILE* o = std::freopen(out_path.c_str(), "w", stdout);
    std::FILE* e = std::freopen(err_path.c_str(), "w", stderr);
    std::FILE* i = std::freopen("/dev/null", "r", stdin);
    if (!o || !e || !i) _exit(127);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = lumo_test::read_file(out_path);
  r.err = lumo_test::read_file(err_path);
  return r;
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string d;
  while (std::getline(dirs, d, ':')) {
    if (!d.empty() && access((d + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

const std::string man_page = std::string(LUMO_SOURCE_DIR) + "/doc/lumo.1";

// Keeps the build tree's install manifest of a real installation: the test's
// own install rewrites it, and the README's uninstall command reads it.
class KeptManifest {
 public:
  KeptManifest() : existed_(std::filesystem::exists(path_)), saved_(lumo_test::read_file(path_)) {}
  ~KeptManifest() {
    if (existed_) std::ofstream(path_, std::ios::binary | std::ios::trunc) << saved_;
    else std::remove(path_.c_str());
  }
  KeptManifest(const KeptManifest&) = delete;
  KeptManifest& operator=(const KeptManifest&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_ = std::string(LUMO_BUILD_DIR) + "/install_manifest.txt";
  bool existed_;
  std::string saved_;
};

TEST(Install, PutsProgramAndManPageUnderThePrefixAndTheManifestRemovesThem) {
  const KeptManifest kept;
  TempDir prefix;
  const Command install =
      run_command({LUMO_CMAKE_COMMAND, "--install", LUMO_BUILD_DIR, "--prefix", prefix.path()});
  ASSERT_EQ(install.status, 0) << install.out << install.err;

  const std::string program = prefix.path() + "/bin/lumo";
  const std::string page = prefix.path() + "/" + LUMO_INSTALL_MANDIR + "/man1/lumo.1";
  ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
  const lumo_test::RunResult version = lumo_test::run_lumo({"-v"}, program);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "version 1.14\n");
  ASSERT_TRUE(std::filesystem::exists(page)) << page;
  EXPECT_EQ(lumo_test::read_file(page), lumo_test::read_file(man_page));

  // Uninstall as the README says: every file of the manifest is removed.
  std::ifstream manifest(kept.path());
  ASSERT_TRUE(manifest.good());
  std::set<std::string> listed;
  for (std::string line; std::getline(manifest, line);) listed.insert(line);
  EXPECT_TRUE(listed.count(program)) << "lumo missing from the manifest";
  EXPECT_TRUE(listed.count(page)) << "lumo.1 missing from the manifest";
  for (const std::string& f : listed) {
    EXPECT_EQ(f.rfind(prefix.path() + "/", 0), 0u) << f << " lies outside the prefix";
    EXPECT_EQ(std::remove(f.c_str()), 0) << f;
  }
  EXPECT_FALSE(std::filesystem::exists(program));
  EXPECT_FALSE(std::filesystem::exists(page));
}

TEST(Install, ManPageRendersAndDocumentsEveryOption) {
  if (on_path("groff")) {
    const Command check = run_command({"groff", "-man", "-ww", "-z", man_page});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "") << "roff warnings";
  }
  if (!on_path("man")) GTEST_SKIP() << "man is not installed";
  const Command man = run_command({"man", "-l", man_page},
                                  {{"MANWIDTH", "100"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}, {"LC_ALL", "C"}});
  ASSERT_EQ(man.status, 0) << man.err;
  // Rendered without the bold and underline overstrikes of a terminal.
  std::string text;
  for (std::size_t i = 0; i < man.out.size(); ++i) {
    if (i + 1 < man.out.size() && man.out[i + 1] == '\b') {
      ++i;
      continue;
    }
    text += man.out[i];
  }
  for (const char* section : {"NAME", "SYNOPSIS", "OPTIONS", "REPORT FORMATS", "EXIT STATUS", "EXAMPLES"})
    EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << section;

  // Every option of the usage screen has its entry, with its default.
  const lumo_test::RunResult usage = lumo_test::run_lumo({"-h"});
  ASSERT_EQ(usage.status, 0);
  // Option lines of the usage screen: six blanks, "-" and a letter, a blank.
  int options = 0;
  std::istringstream lines(usage.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 9 || line.compare(0, 7, "      -") != 0 || !std::isalpha(static_cast<unsigned char>(line[7])) ||
        line[8] != ' ')
      continue;
    ++options;
    const std::string option = line.substr(6, 2);
    EXPECT_NE(text.find("\n       " + option + ", --"), std::string::npos) << "no entry for " << option;
  }
  EXPECT_GE(options, 20) << "usage screen not recognised:\n" << usage.err;
  // Defaults as the usage screen gives them, with the line breaks of the page undone.
  std::string flat;
  for (const char c : text) {
    const bool blank = std::isspace(static_cast<unsigned char>(c));
    if (!blank) flat += c;
    else if (!flat.empty() && flat.back() != ' ') flat += ' ';
  }
  for (const char* fact : {"(default 1)", "(default 70)", "(default 25)", "(default 10)", "(default 2.8)",
                           "(default 0.001)", "(default 64,65536)", "(default 16)", "(default 1000000)"})
    EXPECT_NE(flat.find(fact), std::string::npos) << fact;
}

}  // namespace
