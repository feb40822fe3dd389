// Shared pieces of the fuzz targets: an exit hook that turns the program's
// error exits into an exception, and a private scratch directory.
#pragma once
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/messages.h"

namespace lumo_fuzz {

// Thrown by the exit hook; carries the status the process would have ended with.
struct process_exit {
  int status;
};

[[noreturn]] inline void throw_exit(int status) { throw process_exit{status}; }

inline void install_exit_hook() { lumo::exit_hook = &throw_exit; }

// Stops the run when an invariant does not hold; the fuzzer records the input.
inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
  }
}

// A directory of this process for the files a target writes.
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/lumo_fuzz_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    return std::string(buf.data());
  }();
  return dir;
}

// Makes the scratch directory the working directory for one input, so that
// relative names never reach other folders; the fuzzer's own relative paths
// (corpus, artifacts) hold again once it is gone.
class InScratch {
 public:
  InScratch() {
    char buf[4096];
    if (!getcwd(buf, sizeof buf) || chdir(scratch_dir().c_str()) != 0) std::abort();
    saved_ = buf;
  }
  ~InScratch() {
    if (chdir(saved_.c_str()) != 0) std::abort();
  }
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;

 private:
  std::string saved_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  require(f != nullptr, "scratch file can be created");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Removes every entry of the scratch directory except `keep`.
inline void clean_scratch(const std::vector<std::string>& keep) {
  DIR* d = opendir(scratch_dir().c_str());
  if (!d) return;
  std::vector<std::string> doomed;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool kept = false;
    for (const std::string& k : keep) kept = kept || k == name;
    if (!kept) doomed.push_back(scratch_dir() + "/" + name);
  }
  closedir(d);
  for (const std::string& p : doomed) {
    if (std::remove(p.c_str()) != 0) rmdir(p.c_str());
  }
}

}  // namespace lumo_fuzz
