// Compressed and piped input: gzip files (one or several members), a FIFO and
// /dev/stdin give the same report, warnings and run statistics as the plain
// file; broken gzip streams are input errors.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_lumo.h"

namespace {

using lumo_test::RunResult;
using lumo_test::TempDir;

// gzip members of `text`, cut into `members` pieces of about equal length,
// one after the other (the layout bgzip and `cat a.gz b.gz` produce).
std::string gzip_members(const std::string& text, int members) {
  std::string out;
  const std::size_t piece = text.size() / static_cast<std::size_t>(members) + 1;
  for (int m = 0; m < members; ++m) {
    const std::size_t from = std::min(text.size(), piece * static_cast<std::size_t>(m));
    const std::size_t to = m + 1 == members ? text.size() : std::min(text.size(), from + piece);
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string packed(deflateBound(&zs, to - from) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + from));
    zs.avail_in = static_cast<uInt>(to - from);
    zs.next_out = reinterpret_cast<Bytef*>(packed.data());
    zs.avail_out = static_cast<uInt>(packed.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    packed.resize(zs.total_out);
    deflateEnd(&zs);
    out += packed;
  }
  return out;
}

// The same text through zlib's file interface, as a single member.
std::string gzip_file(const TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.path() + "/" + name;
  gzFile g = gzopen(path.c_str(), "wb9");
  EXPECT_NE(g, nullptr);
  EXPECT_EQ(gzwrite(g, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  EXPECT_EQ(gzclose(g), Z_OK);
  return path;
}

std::string random_bases(std::mt19937& rng, std::size_t n) {
  static const char acgt[] = "ACGT";
  std::string s(n, 'A');
  for (char& c : s) c = acgt[rng() & 3u];
  return s;
}

std::string mutated(std::mt19937& rng, std::string s, int percent) {
  static const char acgt[] = "ACGT";
  for (char& c : s) {
    if (static_cast<int>(rng() % 100) < percent) c = acgt[rng() & 3u];
  }
  return s;
}

std::string reverse_complement(const std::string& s) {
  std::string r(s.rbegin(), s.rend());
  for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
  return r;
}

std::string fasta_record(const std::string& name, const std::string& seq) {
  std::string r = ">" + name + "\n";
  for (std::size_t i = 0; i < seq.size(); i += 60) r += seq.substr(i, 60) + "\n";
  return r;
}

// Two records of random sequence, more than a pipe buffer in all, sharing a
// mutated copy of one segment (forward) and of another (reverse complement),
// with a lowercase stretch and a run of N in the first.
std::string planted_fasta(unsigned seed) {
  std::mt19937 rng(seed);
  const std::string core1 = random_bases(rng, 700);
  const std::string core2 = random_bases(rng, 500);
  std::string lower = random_bases(rng, 300);
  for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
  const std::string a = random_bases(rng, 12000) + core1 + random_bases(rng, 9000) + lower +
                        std::string(40, 'N') + core2 + random_bases(rng, 14000);
  const std::string b = random_bases(rng, 8000) + mutated(rng, core1, 8) + random_bases(rng, 15000) +
                        reverse_complement(mutated(rng, core2, 8)) + random_bases(rng, 7000);
  return fasta_record("seq_a first record", a) + fasta_record("seq_b", b);
}

// Report and messages with the input paths replaced by a mark, and without
// the lines of processor and wall-clock time, which differ from run to run.
std::string normalised(const std::string& text, const std::vector<std::string>& paths) {
  std::string t = text;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    const std::string mark = "<input" + std::to_string(k) + ">";
    for (std::size_t at = t.find(paths[k]); at != std::string::npos; at = t.find(paths[k], at + mark.size()))
      t.replace(at, paths[k].size(), mark);
  }
  std::istringstream in(t);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.find("cpu-time =") != std::string::npos || line.find("real-time spent =") != std::string::npos)
      continue;
    out += line + "\n";
  }
  return out;
}

// Runs the binary like lumo_test::run_lumo, with `input` fed through a pipe
// on standard input, and kills it after `limit` (a run that hangs on a pipe
// fails instead of blocking the suite).
RunResult run_lumo_piped(const std::vector<std::string>& args, const std::string& input,
                         std::chrono::seconds limit = std::chrono::seconds(30)) {
  TempDir dir;
  const std::string out_path = dir.path() + "/stdout";
  const std::string err_path = dir.path() + "/stderr";
  int fds[2];
  if (pipe(fds) != 0) return {};
  const std::string binary = LUMO_BINARY;
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(fds[0], 0);
    close(fds[0]);
    close(fds[1]);
    std::FILE* o = std::freopen(out_path.c_str(), "w", stdout);
    std::FILE* e = std::freopen(err_path.c_str(), "w", stderr);
    if (!o || !e) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(fds[0]);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = write(fds[1], input.data() + done, input.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fds[1]);
  });
  RunResult r;
  int st = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  writer.join();
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  else if (WIFSIGNALED(st)) r.status = 128 + WTERMSIG(st);
  r.out = lumo_test::read_file(out_path);
  r.err = lumo_test::read_file(err_path);
  return r;
}

// Writes `data` into the FIFO `path` from a thread, as `cat file > fifo`
// would: it opens as soon as a reader is there and writes at once. It gives
// up after `limit` without a reader, and stops when the reader goes away.
class FifoWriter {
 public:
  FifoWriter(std::string path, std::string data, std::chrono::seconds limit = std::chrono::seconds(30))
      : thread_([this, path = std::move(path), data = std::move(data), limit] { run(path, data, limit); }) {}
  ~FifoWriter() { thread_.join(); }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

 private:
  void run(const std::string& path, const std::string& data, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int fd = -1;
    while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
      if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EPIPE: the reader closed its end
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  }
  std::thread thread_;
};

class CompressedInput : public testing::Test {
 protected:
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
  TempDir dir;
};

// Empty when the texts are equal, else the first line where they part.
std::string first_difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::istringstream g(got), w(want);
  std::string gl, wl;
  for (int line = 1;; ++line) {
    const bool more_g = static_cast<bool>(std::getline(g, gl));
    const bool more_w = static_cast<bool>(std::getline(w, wl));
    if (!more_g || !more_w || gl != wl)
      return "line " + std::to_string(line) + ": got " + (more_g ? "\"" + gl + "\"" : "<end>") + ", want " +
             (more_w ? "\"" + wl + "\"" : "<end>");
  }
}

// Same exit status, report and statistics as the plain run.
void expect_same_run(const RunResult& plain, const std::vector<std::string>& plain_paths,
                     const RunResult& other, const std::vector<std::string>& other_paths, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(other.status, plain.status) << other.err.substr(0, 400);
  EXPECT_EQ(first_difference(normalised(other.out, other_paths), normalised(plain.out, plain_paths)), "")
      << "report";
  EXPECT_EQ(first_difference(normalised(other.err, other_paths), normalised(plain.err, plain_paths)), "")
      << "standard error";
}

TEST_F(CompressedInput, GzipMembersFifoAndStdinGiveThePlainReport) {
  const std::string text = planted_fasta(11);
  ASSERT_GT(text.size(), std::size_t{65536}) << "the FIFO case needs more than a pipe buffer";
  const std::string plain = dir.write("plain.fa", text);
  const std::string one_member = gzip_file(dir, "one.fa.gz", text);
  const std::string members = dir.write("members.fa", gzip_members(text, 3));  // no .gz: magic bytes decide
  const std::string fifo = dir.path() + "/pipe.fa";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  for (const char* format : {"1", "5"}) {
    SCOPED_TRACE(std::string("-d ") + format);
    const RunResult ref = lumo_test::run_lumo({"-d", format, plain});
    ASSERT_EQ(ref.status, 0) << ref.err;
    // The planted homologies are found between the two records.
    if (std::string(format) == "1") {
      EXPECT_NE(ref.out.find("* \"seq_a_first_record\" (36540 bp) / \"seq_b\" ("), std::string::npos);
      EXPECT_NE(ref.out.find(" r\n"), std::string::npos) << "no reverse alignment found";
    }

    expect_same_run(ref, {plain}, lumo_test::run_lumo({"-d", format, one_member}), {one_member}, "gzip");
    expect_same_run(ref, {plain}, lumo_test::run_lumo({"-d", format, members}), {members}, "members");
    {
      RunResult r;
      {
        FifoWriter w(fifo, text);
        r = run_lumo_piped({"-d", format, fifo}, "");
      }
      expect_same_run(ref, {plain}, r, {fifo}, "fifo");
    }
    expect_same_run(ref, {plain}, run_lumo_piped({"-d", format, "/dev/stdin"}, text), {"/dev/stdin"}, "stdin");
    expect_same_run(ref, {plain}, run_lumo_piped({"-d", format, "/dev/stdin"}, gzip_members(text, 2)),
                    {"/dev/stdin"}, "gzip on stdin");
  }
}

TEST_F(CompressedInput, TwoFilesEachReadOnceFromPipeAndGzip) {
  std::mt19937 rng(5);
  const std::string shared = random_bases(rng, 900);
  const std::string first = fasta_record("q1", random_bases(rng, 30000) + shared + random_bases(rng, 20000)) +
                            fasta_record("q2", random_bases(rng, 25000));
  const std::string second = fasta_record("s1", random_bases(rng, 7000) + mutated(rng, shared, 6));
  const std::string p1 = dir.write("first.fa", first);
  const std::string p2 = dir.write("second.fa", second);
  const std::string g2 = dir.write("second.gz", gzip_members(second, 2));
  const std::string fifo = dir.path() + "/first.pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  const RunResult ref = lumo_test::run_lumo({"-d", "3", p1, p2});
  ASSERT_EQ(ref.status, 0) << ref.err;
  EXPECT_NE(ref.out.find("\tf\t"), std::string::npos) << "the shared segment was not found";
  RunResult r;
  {
    FifoWriter w(fifo, gzip_members(first, 2));
    r = run_lumo_piped({"-d", "3", fifo, g2}, "");
  }
  expect_same_run(ref, {p1, p2}, r, {fifo, g2}, "fifo and gzip");
  expect_same_run(ref, {p1, p2}, run_lumo_piped({"-d", "3", "/dev/stdin", g2}, first), {"/dev/stdin", g2},
                  "stdin and gzip");
}

std::string warning_text(const std::string& file, char c, int line, int column) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "* Warning : file \"%s\" : invalid character '%c' (\"0x%2X\") on line %d, column %d "
                "(ignored and not reported anymore on this file)\n",
                file.c_str(), c, static_cast<unsigned>(static_cast<unsigned char>(c)), line, column);
  return buf;
}

TEST_F(CompressedInput, WarningsCarryLinesAndColumnsOfTheUncompressedText) {
  std::mt19937 rng(3);
  // Line k (1-based) of the text; invalid characters are put at known columns,
  // the second one after the middle, where the two members meet.
  std::vector<std::string> lines = {">w"};
  for (int k = 0; k < 40; ++k) lines.push_back(random_bases(rng, 60));
  lines[3].insert(4, "*");   // line 4, column 5
  lines[30].insert(0, "9");  // line 31, column 1
  lines[30].insert(17, "*");  // reported once only
  for (const char* eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CRLF" : "LF");
    std::string text;
    for (const auto& l : lines) text += l + eol;
    const std::string plain = dir.write("w.fa", text);
    const std::string packed = dir.write("w.fa.gz", gzip_members(text, 2));
    const RunResult ref = lumo_test::run_lumo({"-d", "3", plain});
    const RunResult gz = lumo_test::run_lumo({"-d", "3", packed});
    ASSERT_EQ(ref.status, 0) << ref.err;
    // With "\r\n" both characters count as line ends, except the "\r" that
    // ends the header; line k of the text is then line 2k - 1.
    const bool crlf = eol[0] == '\r';
    const std::string star = warning_text(packed, '*', crlf ? 7 : 4, 5);
    const std::string nine = warning_text(packed, '9', crlf ? 61 : 31, 1);
    EXPECT_NE(gz.err.find(star), std::string::npos) << gz.err;
    EXPECT_NE(gz.err.find(nine), std::string::npos) << gz.err;
    EXPECT_LT(gz.err.find(star), gz.err.find(nine));
    EXPECT_EQ(gz.err.find("'*'"), gz.err.rfind("'*'")) << "'*' warned twice";
    EXPECT_EQ(normalised(gz.err, {packed}), normalised(ref.err, {plain}));
    EXPECT_EQ(gz.out, ref.out);
  }
}

TEST_F(CompressedInput, BrokenGzipStreamsAreInputErrors) {
  std::mt19937 rng(9);
  const std::string text = fasta_record("x", random_bases(rng, 5000));
  const std::string good = gzip_members(text, 1);
  const std::string two = gzip_members(text, 2);
  std::string bad_crc = good;
  bad_crc[bad_crc.size() - 6] ^= 0x55;  // the CRC-32 of the trailer
  std::string bad_method = good;
  bad_method[2] = 7;  // compression method other than deflate
  std::string bad_size = good;
  bad_size[bad_size.size() - 2] ^= 0x01;  // the length of the trailer
  struct Case {
    const char* name;
    std::string bytes;
    const char* what;  // expected message after the file name
  } cases[] = {
      {"crc", bad_crc, "corrupt gzip stream"},
      {"method", bad_method, "corrupt gzip stream"},
      {"length", bad_size, "corrupt gzip stream"},
      {"garbage_after_member", good + "junk", "corrupt gzip stream"},
      {"half", good.substr(0, good.size() / 2), "truncated gzip stream"},
      {"no_trailer", good.substr(0, good.size() - 8), "truncated gzip stream"},
      {"magic_only", good.substr(0, 2), "truncated gzip stream"},
      {"second_member_cut", two.substr(0, two.size() - 3), "truncated gzip stream"},
      {"lone_byte_after_member", good + "\x1f", "truncated gzip stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, c.bytes);
    const RunResult r = lumo_test::run_lumo({path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "* Error : file \"" + path + "\" : " + c.what + "\n");
    // Through a pipe the same error and status.
    const RunResult p = run_lumo_piped({"/dev/stdin"}, c.bytes);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, std::string("* Error : file \"/dev/stdin\" : ") + c.what + "\n");
  }
  // A stream that inflates to nothing is an empty file, as a plain one is.
  const std::string empty = dir.write("empty.gz", gzip_members(">only a header\n", 1));
  const RunResult r = lumo_test::run_lumo({empty});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "* Error : empty file \"" + empty + "\"\n");
}

}  // namespace
