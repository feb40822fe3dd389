// Hostile inputs and extreme settings, end to end: every run must give the
// documented result or a clear message with status 1; never a signal, a
// sanitizer report or a hang (each run is killed after 60 s).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "base/run_settings.h"
#include "driver/command_line.h"
#include "driver/driver.h"
#include "run_lumo.h"
#include "seed/seed_set.h"
#include "sequence/reader.h"

namespace {

using lumo_test::RunResult;
using lumo_test::TempDir;

// Runs the binary under `timeout`, so that a hang ends as status 137;
// `in_child` prepares the process (see lumo_test::run_lumo).
RunResult run_guarded(const std::vector<std::string>& args, const std::function<void()>& in_child = {}) {
  std::vector<std::string> full{"-s", "KILL", "60", LUMO_BINARY};
  full.insert(full.end(), args.begin(), args.end());
  return lumo_test::run_lumo(full, "/usr/bin/timeout", in_child);
}

// What every run must satisfy whatever its result.
void expect_no_fault(const RunResult& r) {
  EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err.substr(0, 4000);
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err.substr(0, 4000);
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err.substr(0, 4000);
}

std::string random_dna(std::size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, 'A');
  for (std::size_t i = 0; i < n; i += 16) {
    uint32_t bits = gen();
    for (std::size_t k = i; k < n && k < i + 16; ++k, bits >>= 2) s[k] = "ACGT"[bits & 3u];
  }
  return s;
}

// The subject: the query with a transition every 41 positions.
std::string mutated(std::string s) {
  for (std::size_t i = 20; i < s.size(); i += 41) s[i] = s[i] == 'A' ? 'G' : s[i] == 'G' ? 'A' : s[i] == 'C' ? 'T' : 'C';
  return s;
}

std::string lines(const std::string& seq, const std::string& eol, std::size_t width = 60) {
  std::string out;
  for (std::size_t i = 0; i < seq.size(); i += width) out += seq.substr(i, width) + eol;
  return out;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Alignment lines of a "-d 3" report (the header line starts with '#').
std::vector<std::vector<int64_t>> light_rows(const std::string& out) {
  std::vector<std::vector<int64_t>> rows;
  for (const std::string& l : split_lines(out)) {
    if (l.empty() || l[0] == '#') continue;
    std::istringstream f(l);
    std::vector<int64_t> row(4);
    f >> row[0] >> row[1] >> row[2] >> row[3];
    rows.push_back(row);
  }
  return rows;
}

const std::string light_header =
    "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n";

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    query_seq_ = random_dna(2000, 11);
    query_ = dir_.write("query.fa", ">query\n" + lines(query_seq_, "\n"));
    subject_ = dir_.write("subject.fa", ">subject\n" + lines(mutated(query_seq_), "\n"));
    reference_ = run_guarded({query_, subject_, "-d", "3", "-S", "1"});
    expect_no_fault(reference_);
    ASSERT_EQ(reference_.status, 0) << reference_.err;
    ASSERT_FALSE(light_rows(reference_.out).empty()) << "the plain pair must give alignments";
  }

  TempDir dir_;
  std::string query_seq_, query_, subject_;
  RunResult reference_;
};

// Line ends, stray bytes and case: the same symbols give the same report.
TEST_F(HostileInput, VariantsOfTheQueryFileGiveThePlainReport) {
  std::string with_nul;
  for (std::size_t i = 0; i < query_seq_.size(); i += 50) with_nul += query_seq_.substr(i, 50) + std::string(1, '\0') + "\n";
  std::string lower = query_seq_;
  for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
  struct Case {
    const char* name;
    std::string text;
    const char* warning;  // expected on standard error, or null
  };
  const Case cases[] = {
      {"crlf", ">query\r\n" + lines(query_seq_, "\r\n"), nullptr},
      {"cr_only", ">query\r" + lines(query_seq_, "\r"), nullptr},
      {"no_final_line_end", ">query\n" + query_seq_, nullptr},
      {"one_line", ">query\n" + query_seq_ + "\n", nullptr},
      {"nul_bytes", ">query\n" + with_nul, "(\"0x 0\") on line 2, column 51 (ignored"},
      {"lowercase", ">query\n" + lines(lower, "\n"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.write(std::string(c.name) + ".fa", c.text);
    const RunResult r = run_guarded({path, subject_, "-d", "3", "-S", "1"});
    expect_no_fault(r);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, reference_.out);
    if (c.warning) {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err.substr(0, 2000);
    }
  }
}

// Files that hold no usable sequence end with the reader's message, or give
// an empty report when their symbols can never seed.
TEST_F(HostileInput, UnusableFilesEndCleanly) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  std::string no_symbols;
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if (std::string("ACGTRYNUKWSMVHDBacgtrynukwsmvhdb>:#").find(c) == std::string::npos) no_symbols += c;
  }
  const std::string binary = dir_.write("binary.bin", all_bytes);
  const std::string nothing = dir_.write("nothing.bin", no_symbols);
  const std::string all_n = dir_.write("all_n.fa", ">n\n" + lines(std::string(3000, 'N'), "\n"));
  std::string lower = query_seq_;
  for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
  const std::string lowercase = dir_.write("lower.fa", ">lower\n" + lines(lower, "\n"));

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // expected on standard error
    std::string out;  // the whole report
  };
  // Bytes 0..255 in order: "\n" (10) and "\r" (13) end lines 1 and 2; line 3
  // holds bytes 14..34, so '#' (35) stands in column 22.
  const Case cases[] = {
      {{binary, subject_}, 1, "invalid header char '#' on line 3, column 22\n", ""},
      {{nothing, subject_}, 1, "* Error : empty file \"" + nothing + "\"\n", ""},
      {{"/dev/null", subject_}, 1, "* Error : empty file \"/dev/null\"\n", ""},
      {{dir_.path(), subject_}, 1, "Can't open file \"" + dir_.path() + "\"", ""},
      {{all_n, subject_, "-d", "3", "-S", "1"}, 0, "", light_header},
      {{subject_, all_n, "-d", "3", "-S", "1"}, 0, "", light_header},
      {{all_n, "-d", "3", "-S", "1"}, 0, "", light_header},
      {{lowercase, subject_, "-d", "3", "-S", "1", "-l"}, 0, "", light_header},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const RunResult r = run_guarded(c.args);
    expect_no_fault(r);
    EXPECT_EQ(r.status, c.status) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err.substr(0, 2000);
    EXPECT_EQ(r.out, c.out);
  }
}

// A header of megabytes keeps the first 1024 characters as the name.
TEST_F(HostileInput, MegabyteHeaderIsCutTo1024Characters) {
  const std::string name(3000000, 'x');
  const std::string path = dir_.write("long_header.fa", ">" + name + "\n" + lines(query_seq_, "\n"));
  const RunResult r = run_guarded({path, subject_, "-d", "2", "-S", "1"});
  expect_no_fault(r);
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_NE(r.out.find("\n" + std::string(1024, 'x') + "\tsubject\t"), std::string::npos) << r.out.substr(0, 2000);
  EXPECT_EQ(r.out.find(std::string(1025, 'x')), std::string::npos);
}

// A 100 Mb sequence on one line, scanned as the subject, with the query
// planted at 50 Mb: the planted copy is found on its diagonal.
TEST_F(HostileInput, HundredMegabaseSingleLineSubject) {
  constexpr std::size_t block = 1000000;  // 100 random blocks of 1 Mb
  constexpr std::size_t planted = 50 * block;
  const std::string noise = random_dna(block, 5);
  const std::string path = dir_.path() + "/big.fa";
  {
    std::ofstream f(path, std::ios::binary);
    f << ">big\n";  // then one line without a line end
    for (std::size_t k = 0; k < 100; ++k) {
      if (k * block == planted) f << query_seq_ << noise.substr(query_seq_.size());
      else f << noise;
    }
  }
  // One seed halves the scan, the costly part under the sanitizers.
  const RunResult r = run_guarded({query_, path, "-S", "1", "-r", "0", "-d", "3", "-p", "###-#@-##@##"});
  expect_no_fault(r);
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  bool found = false;
  for (const auto& row : light_rows(r.out))
    found = found || (row[0] <= 10 && row[1] >= 1990 && row[2] - row[0] == static_cast<int64_t>(planted));
  EXPECT_TRUE(found) << r.out.substr(0, 2000);
}

// Thousands of tiny records as the first file, all indexed one at a time (a
// light seed keeps the per-record index small); the record holding a 40 bp
// piece of the subject reports exactly that piece.
TEST_F(HostileInput, ThousandsOfTinyRecords) {
  const std::string subject_seq = mutated(query_seq_);
  std::string text;
  const std::string noise = random_dna(3000 * 40, 17);
  constexpr int records = 3000;
  constexpr int planted_record = 1500;
  constexpr std::size_t offset = 718;  // between the subject's transitions at 20 + 41k
  ASSERT_EQ(subject_seq.substr(offset, 40), query_seq_.substr(offset, 40));
  for (int k = 0; k < records; ++k) {
    text += ">r" + std::to_string(k) + "\n";
    text += k == planted_record ? subject_seq.substr(offset, 40) : noise.substr(static_cast<std::size_t>(k) * 40, 40);
    text += "\n";
  }
  const std::string path = dir_.write("tiny_records.fa", text);
  const RunResult r = run_guarded({path, subject_, "-S", "0", "-r", "0", "-d", "3", "-p", "#######"});
  expect_no_fault(r);
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  const std::string expected = "1\t40\t" + std::to_string(offset + 1) + "\t" + std::to_string(offset + 40) + "\t40\t40\tf\t";
  EXPECT_NE(r.out.find("\n" + expected), std::string::npos) << r.out.substr(0, 2000);
}

// A FIFO as the first file: its writer's text gives the plain report.
TEST_F(HostileInput, FifoInputGivesThePlainReport) {
  const std::string fifo = dir_.path() + "/input.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = lumo_test::read_file(query_);
  const pid_t writer = fork();
  if (writer == 0) {
    signal(SIGPIPE, SIG_DFL);
    alarm(60);
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) _exit(2);
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0) _exit(3);
      done += static_cast<std::size_t>(n);
    }
    close(fd);
    _exit(0);
  }
  const RunResult r = run_guarded({fifo, subject_, "-d", "3", "-S", "1"});
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  expect_no_fault(r);
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(r.out, reference_.out);
}

// The smallest and the largest accepted value of every option.
TEST_F(HostileInput, OptionExtremes) {
  struct Case {
    std::vector<std::string> options;
    int status;
    const char* err;  // expected on standard error when the run fails
  };
  const Case cases[] = {
      {{"-d", "0"}, 0, ""}, {{"-d", "5"}, 0, ""}, {{"-r", "0"}, 0, ""}, {{"-r", "1"}, 0, ""},
      {{"-r", "2"}, 0, ""}, {{"-S", "0"}, 0, ""}, {{"-c", "2"}, 0, ""},
      {{"-s", "0"}, 0, ""}, {{"-s", "88"}, 0, ""}, {{"-T", "0"}, 0, ""}, {{"-T", "2147483647"}, 0, ""},
      {{"-O", "2147483647"}, 0, ""}, {{"-M", "0"}, 0, ""}, {{"-M", "4"}, 0, ""},
      {{"-G", "-100000,-100000"}, 0, ""}, {{"-G", "100000,100000"}, 0, ""}, {{"-G", "0,0"}, 0, ""},
      {{"-X", "0"}, 0, ""}, {{"-X", "100"}, 0, ""}, {{"-E", "1e10"}, 0, ""},
      {{"-L", "1e-9,1e-9"}, 0, ""}, {{"-L", "1e9,1e9"}, 0, ""}, {{"-W", "0,0"}, 0, ""},
      {{"-W", "2147483647,2147483647"}, 0, ""}, {{"-W", "2147483647,0"}, 0, ""}, {{"-w", "0"}, 0, ""},
      {{"-w", "1e16"}, 0, ""}, {{"-c", "1"}, 0, ""}, {{"-e", "0"}, 0, ""}, {{"-t", "0"}, 0, ""},
      {{"-t", "1e100"}, 0, ""}, {{"-m", "0"}, 0, ""}, {{"-i", "0"}, 0, ""}, {{"-i", "100"}, 0, ""},
      {{"-a", "1"}, 0, ""}, {{"-a", "99"}, 0, ""},
      {{"-C", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"}, 1, "Lambda value cannot be computed"},
      {{"-C", "9223372036854775807"}, 1, "Lambda value cannot be computed"},
      {{"-C", "1,-9223372036854775808"}, 1, "Lambda value cannot be computed"},
      {{"-m", "99"}, 1, "rho value cannot be computed"},
      {{"-S", "2147483647"}, 1, "selected fastachunk does not exist in\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{query_, subject_, "-S", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    const RunResult r = run_guarded(args);
    expect_no_fault(r);
    EXPECT_EQ(r.status, c.status) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err.substr(0, 2000);
  }
}

// Extremes whose effect on the report is known.
TEST_F(HostileInput, OptionExtremesShapeTheReport) {
  const size_t plain = light_rows(reference_.out).size();
  ASSERT_GE(plain, 2u) << "the plain report needs several alignments";
  auto rows_with = [&](std::vector<std::string> options) {
    std::vector<std::string> args{query_, subject_, "-d", "3", "-S", "1"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = run_guarded(args);
    expect_no_fault(r);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    return light_rows(r.out);
  };
  const auto one = rows_with({"-O", "1"});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], light_rows(reference_.out)[0]) << "-O 1 keeps the first alignment of the sorted list";
  // 1e-100 leaves only the long alignment (its E-value prints as 0).
  const auto strict = rows_with({"-E", "1e-100"});
  EXPECT_GE(strict.size(), 1u);
  EXPECT_LT(strict.size(), plain);
  // No trinucleotide entropy exceeds 6 bits, the largest accepted minimum.
  EXPECT_TRUE(rows_with({"-e", "6"}).empty());
}

// Seeds: one '#' after many jokers, and the heaviest the 64-bit key coding
// holds, whose index cannot be allocated. (Seeds of weight 0 are refused:
// RefusedOrMendedCommandLines.)
TEST_F(HostileInput, SeedWeightExtremes) {
  struct Case {
    const char* pattern;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {"-------------------------------------#", 0, ""},
      {"###############################", 1, "* Allocation Error :\"first\", function \"CreateKeyList()\"\n"},
      {"################################", 1, "* Allocation Error :\"first\", function \"CreateKeyList()\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const RunResult r = run_guarded({query_, subject_, "-S", "1", "-d", "3", "-p", c.pattern});
    expect_no_fault(r);
    EXPECT_EQ(r.status, c.status) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err.substr(0, 2000);
  }
}

// Standard output to a pipe whose reader has gone: the run never ends with 0.
// With SIGPIPE at its default the signal ends it; with SIGPIPE ignored the
// failed write is reported and the status is 1.
TEST_F(HostileInput, ClosedPipeOnStandardOutputIsNeverSuccess) {
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "SIGPIPE ignored" : "SIGPIPE default");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // no reader from the start
    const std::string err_path = dir_.path() + "/pipe_err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      signal(SIGPIPE, ignore ? SIG_IGN : SIG_DFL);
      alarm(60);
      dup2(fds[1], 1);
      close(fds[1]);
      const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (e < 0) _exit(127);
      dup2(e, 2);
      execl(LUMO_BINARY, LUMO_BINARY, query_.c_str(), subject_.c_str(), "-d", "1", "-S", "1",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    const std::string err = lumo_test::read_file(err_path);
    if (ignore) {
      ASSERT_TRUE(WIFEXITED(st)) << "signal " << (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
      EXPECT_EQ(WEXITSTATUS(st), 1);
      EXPECT_NE(err.find("* Error : \"cannot write the report to standard output\" \n"), std::string::npos) << err;
    } else {
      ASSERT_TRUE(WIFSIGNALED(st) || WIFEXITED(st));
      if (WIFSIGNALED(st)) EXPECT_EQ(WTERMSIG(st), SIGPIPE);
      else EXPECT_NE(WEXITSTATUS(st), 0);
    }
  }
}

// One gzip member holding `text`.
std::string gzip_member(const std::string& text) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string packed(deflateBound(&zs, text.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(packed.data());
  zs.avail_out = static_cast<uInt>(packed.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  packed.resize(zs.total_out);
  deflateEnd(&zs);
  return packed;
}

// In the child: an address-space limit of 4 GiB above what this process
// maps (a sanitizer build maps terabytes of shadow memory it never uses, and
// the child maps as much), far below the 24 GiB the refused passes need.
void limit_address_space() {
  long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{4} << 30);
  const rlimit r{limit, limit};
  if (setrlimit(RLIMIT_AS, &r) != 0) _exit(126);
}

// What a hostile command line met before, each refused with its message or
// mended, every run under a timeout (the rulers of positions of 10^9 and more
// need a gigabase subject: the display test checks them).
TEST_F(HostileInput, RefusedOrMendedCommandLines) {
  const std::string& d = dir_.path();
  const std::string query_text = lumo_test::read_file(query_);
  const std::string input = dir_.write("input.fa", query_text);
  ASSERT_EQ(symlink(input.c_str(), (d + "/symlink.fa").c_str()), 0);
  ASSERT_EQ(link(input.c_str(), (d + "/hardlink.fa").c_str()), 0);
  const std::string fifo = d + "/input.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(fifo.c_str(), (d + "/fifo_link").c_str()), 0);
  // A first record of 3 kb, then "big": 2^29 N and 50,000 bases, whose
  // per-diagonal tables take 24 bytes per slot of 2^30 slots (24 GiB).
  const std::string big = d + "/big.fa.gz";
  {
    std::ofstream f(big, std::ios::binary);
    f << gzip_member(">small\n" + lines(random_dna(3000, 31), "\n") + ">big\n");
    const std::string n_run = gzip_member(std::string(std::size_t{1} << 24, 'N'));
    for (int k = 0; k < 32; ++k) f << n_run;
    f << gzip_member(random_dna(50000, 32) + "\n");
  }
  const std::string heavy = "###############";  // weight 30: a 4 GiB key list each
  const std::string report = d + "/report.txt";
  const auto close_stderr = [] { close(2); };
  // Standard input a pipe holding the query (small enough for its buffer).
  const auto query_on_stdin = [&query_text] {
    int fds[2];
    if (pipe(fds) != 0) _exit(125);
    if (write(fds[1], query_text.data(), query_text.size()) != static_cast<ssize_t>(query_text.size())) _exit(125);
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
  };

  const std::string overwrite = "\", which the report would overwrite\n";
  const std::string same_pipe = "\" are the same pipe, which can be read only once\n";
  const std::string memory_end = " this process may use (address-space limit): use a shorter query chunk or lighter "
                                 "seeds (-p)\" \n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void()> in_child;
    int status;
    std::vector<std::string> err;  // pieces of standard error, in this order
  };
  const Case cases[] = {
      {"seed list with a trailing comma",
       {query_, subject_, "-S", "1", "-p", "###-#@-##@##,###--#-#--#-###,"}, {}, 1,
       {"** ERROR:\n   pattern \"\"  doesn't have any \"#\" or \"@\" symbol\n*  usage:"}},
      {"seed of jokers only in a list",
       {query_, subject_, "-S", "1", "-p", "##-#,---,###"}, {}, 1,
       {"** ERROR:\n   pattern \"---\"  doesn't have any \"#\" or \"@\" symbol\n"}},
      // The statistics cannot be written: the run fails, its report intact.
      {"standard error closed", {query_, subject_, "-d", "3", "-S", "1", "-o", report}, close_stderr, 1, {}},
      {"report over the input", {input, subject_, "-o", input}, {}, 1,
       {"** ERROR:\n  output file \"" + input + "\" is the same file as input file \"" + input + overwrite}},
      {"report over the input, named first", {"-o", d + "/./input.fa", input, subject_}, {}, 1,
       {"  output file \"" + d + "/./input.fa\" is the same file as input file \"" + input + overwrite}},
      {"report over the input by a symbolic link", {subject_, input, "-o", d + "/symlink.fa"}, {}, 1,
       {"  output file \"" + d + "/symlink.fa\" is the same file as input file \"" + input + overwrite}},
      {"report over the input by a hard link", {input, "-o", d + "/hardlink.fa"}, {}, 1,
       {"  output file \"" + d + "/hardlink.fa\" is the same file as input file \"" + input + overwrite}},
      {"replaced report over the input", {"-o", input, "-o", report, input, subject_}, {}, 1,
       {"  output file \"" + input + "\" is the same file as input file \"" + input + overwrite}},
      {"query chunk of 2^29 + 50,000 bases", {big, subject_, "-d", "3", "-r", "0"}, limit_address_space, 1,
       {"* Allocation Error :\"last_tuple_pos_with_diag\", function \"errmessage()\"\n"
        "* Error : \"query chunk \"big\" of file \"" + big + "\" needs 24.0 GiB for its search (per-diagonal "
        "tables 24.0 GiB for 536920912 bases, key lists of 2 seeds ",
        memory_end}},
      {"five seeds of weight 30", {query_, subject_, "-S", "1", "-p", heavy + "," + heavy + "," + heavy + "," + heavy + "," + heavy},
       limit_address_space, 1,
       {"* Allocation Error :\"first\", function \"CreateKeyList()\"\n"
        "* Error : \"the query chunk needs 24.0 GiB for its search (per-diagonal tables ",
        " for 2000 bases, key lists of 5 seeds 20.0 GiB), more than the ", memory_end}},
      {"the same pipe twice", {fifo, fifo}, {}, 1,
       {"** ERROR:\n  input files \"" + fifo + "\" and \"" + fifo + same_pipe}},
      {"the same pipe by a link", {fifo, d + "/fifo_link", "-d", "3"}, {}, 1,
       {"  input files \"" + fifo + "\" and \"" + d + "/fifo_link" + same_pipe}},
      {"the same pipe on standard input twice", {"/dev/stdin", "/dev/stdin"}, query_on_stdin, 1,
       {"  input files \"/dev/stdin\" and \"/dev/stdin" + same_pipe}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run_guarded(c.args, c.in_child);
    expect_no_fault(r);
    EXPECT_EQ(r.status, c.status) << r.err.substr(0, 2000);
    EXPECT_EQ(r.out, "");
    std::size_t at = 0;
    for (const std::string& piece : c.err) {
      at = r.err.find(piece, at);
      if (at == std::string::npos) {
        ADD_FAILURE() << "missing: " << piece << "\nin:\n" << r.err.substr(0, 3000);
        break;
      }
    }
    EXPECT_EQ(lumo_test::read_file(input), query_text) << "an input file was changed";
  }
  // The run without standard error wrote the report alone (the refused
  // command line naming the file again left it as it was).
  EXPECT_EQ(lumo_test::read_file(report), reference_.out);
}

// In-process runs, as the fuzz targets make them: the exit hook turns every
// error exit into an exception, and a second run in the same process behaves
// like a fresh one with nothing reset in between (a run keeps its state on
// its own stack).
struct HookedExit {
  int status;
};

class InProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    lumo::exit_hook = [](int status) { throw HookedExit{status}; };
  }
  void TearDown() override { lumo::exit_hook = nullptr; }
  // The status lumo_main returned or exited with.
  static int run(std::vector<std::string> args) {
    args.insert(args.begin(), "lumo");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    try {
      return lumo::lumo_main(static_cast<int>(args.size()), argv.data());
    } catch (const HookedExit& e) {
      return e.status;
    }
  }
  TempDir dir_;
};

TEST_F(InProcess, ErrorExitsReachTheHookWithTheirStatus) {
  const std::string fa = dir_.write("q.fa", ">q\n" + lines(random_dna(500, 3), "\n"));
  EXPECT_EQ(run({"-h"}), 0);
  EXPECT_EQ(run({"-v"}), 0);
  EXPECT_EQ(run({fa, "-d", "10"}), 1);
  EXPECT_EQ(run({dir_.path() + "/missing.fa"}), 1);
  EXPECT_EQ(run({dir_.write("empty.fa", ">only a header\n")}), 1);
  EXPECT_EQ(run({fa, "-m", "99"}), 1);
  lumo::SequenceStore store;
  EXPECT_THROW(lumo::load_store(dir_.write("bad.fa", "AC >x\n"), store), HookedExit);
  EXPECT_THROW(lumo::fatal_error("text"), HookedExit);
  EXPECT_THROW(lumo::allocation_error("var", "func()"), HookedExit);
}

// An allocation that fails on a helper thread (which defers its errors) is
// reported by the committing thread with the helper's own message, as a
// one-thread run reports it.
TEST_F(InProcess, DeferredAllocationErrorKeepsItsMessage) {
  lumo::DeferredExit deferred{0};
  bool thrown = false;
  std::thread helper([&] {
    lumo::errors_deferred = true;
    try {
      lumo::allocation_error("feature->buffer01", "initialise_aligment()");
    } catch (const lumo::DeferredExit& e) {
      deferred = e;
      thrown = true;
    }
  });
  helper.join();
  ASSERT_TRUE(thrown);
  EXPECT_EQ(deferred.status, 1);
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    lumo::raise_deferred(deferred);
  } catch (const HookedExit& e) {
    status = e.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "* Allocation Error :\"feature->buffer01\", function \"initialise_aligment()\"\n");
  EXPECT_EQ(status, 1);
}

TEST_F(InProcess, RepeatedRunsAreIdentical) {
  const std::string seq = random_dna(3000, 21);
  std::string masked = seq;  // a lowercase half, which "-l" would hide from the seeds
  for (std::size_t i = 0; i < 1500; ++i) masked[i] = static_cast<char>(masked[i] - 'A' + 'a');
  const std::string q = dir_.write("q.fa", ">q\n" + lines(masked, "\n"));
  const std::string s = dir_.write("s.fa", ">s\n" + lines(mutated(seq), "\n") + ">t\n" + lines(random_dna(900, 4), "\n"));
  const std::string fresh = dir_.path() + "/fresh.txt";
  const std::string again = dir_.path() + "/again.txt";
  // The report of a fresh process.
  ASSERT_EQ(run_guarded({q, s, "-d", "3", "-o", fresh}).status, 0);
  // In this process: a run with the files swapped (other counts in each
  // store) that changes seeds, masking, costs, the indel window (a smaller
  // delta-shift table) and chunk selection; one that fails with its report
  // file open; then the run of the fresh process.
  ASSERT_EQ(run({s, q, "-d", "1", "-l", "-p", "##-#@#", "-C", "2,-3", "-i", "0", "-S", "2", "-o",
                 dir_.path() + "/other.txt"}),
            0);
  ASSERT_EQ(run({q, s, "-o", dir_.path() + "/failed.txt", "-S", "3"}), 1);
  ASSERT_EQ(run({q, s, "-d", "3", "-o", again}), 0);
  const std::string report = lumo_test::read_file(fresh);
  EXPECT_GT(light_rows(report).size(), 1u);
  EXPECT_EQ(lumo_test::read_file(again), report);
  // A command line read now starts from the default settings and seeds.
  std::vector<std::string> args = {"lumo", q};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  const lumo::RunOptions fresh_options = lumo::parse_command_line(static_cast<int>(args.size()), argv.data());
  EXPECT_EQ(fresh_options.settings.display_mode, 1);
  EXPECT_EQ(fresh_options.settings.output_stream, nullptr);
  EXPECT_EQ(fresh_options.seeds.count, 2);
  EXPECT_EQ(fresh_options.seeds.pattern[0], "###-#@-##@##");
}

}  // namespace
