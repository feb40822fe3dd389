// Test helpers: run the lumo binary and capture its outputs, write temporary files.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace lumo_test {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh directory for one test's files, removed by the destructor.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/lumo_test_XXXXXX";
    const char* p = mkdtemp(tmpl);
    path_ = p ? p : "/tmp";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes `content` to a file of this directory and returns its path.
  std::string write(const std::string& name, const std::string& content) const {
    const std::string p = path_ + "/" + name;
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p;
  }

 private:
  std::string path_;
};

// Runs the binary with `args` (no shell), capturing stdout and stderr;
// standard input reads `input_path` when one is given. `in_child`, when
// given, runs in the child just before the binary starts (to set a resource
// limit or close a descriptor).
inline RunResult run_lumo_with_input(const std::vector<std::string>& args, const std::string& input_path,
                                     const std::string& binary = LUMO_BINARY,
                                     const std::function<void()>& in_child = {}) {
  TempDir dir;
  const std::string out_path = dir.path() + "/stdout";
  const std::string err_path = dir.path() + "/stderr";
  RunResult r;
  pid_t pid = fork();
  if (pid == 0) {
    std::FILE* o = std::freopen(out_path.c_str(), "w", stdout);
    std::FILE* e = std::freopen(err_path.c_str(), "w", stderr);
    if (!o || !e) _exit(127);
    if (!input_path.empty() && !std::freopen(input_path.c_str(), "r", stdin)) _exit(127);
    if (in_child) in_child();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  else if (WIFSIGNALED(st)) r.status = 128 + WTERMSIG(st);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

// Where `got` first differs from `expected`: the line number and both lines,
// or "" when they are equal.
inline std::string first_difference(const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  std::istringstream g(got), e(expected);
  std::string gl, el;
  for (int line = 1;; ++line) {
    const bool more_g = static_cast<bool>(std::getline(g, gl));
    const bool more_e = static_cast<bool>(std::getline(e, el));
    if (!more_g && !more_e) return "the end of the text (a final newline)";
    if (more_g != more_e || gl != el)
      return "line " + std::to_string(line) + ": got \"" + (more_g ? gl : "(end)") + "\", expected \"" +
             (more_e ? el : "(end)") + "\"";
  }
}

inline RunResult run_lumo(const std::vector<std::string>& args, const std::string& binary = LUMO_BINARY,
                          const std::function<void()>& in_child = {}) {
  return run_lumo_with_input(args, "", binary, in_child);
}

}  // namespace lumo_test
