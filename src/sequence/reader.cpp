// Multi-FASTA reader: the whole file is read into memory in large blocks (a
// gzip stream is inflated there, recognised by its magic bytes), then a
// checking pass counts symbols and headers and a storing pass fills the store.
#include "sequence/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/messages.h"
#include "sequence/alphabet.h"

namespace lumo {

namespace {

constexpr std::size_t max_name_length = 1024;
constexpr std::size_t read_block = std::size_t{1} << 24;

[[noreturn]] void open_error(const std::string& file_name, int err) {
  std::fflush(stdout);
  std::fprintf(stderr, "* Error : unable to open \"%s\": errno = %d \n", file_name.c_str(), err);
  exit_process(1);
}

// The file's bytes, read with a few large read(2) calls.
struct FileBytes {
  std::unique_ptr<char[]> bytes;
  std::size_t length = 0;
};

void grow(FileBytes& f, std::size_t& capacity, std::size_t wanted) {
  std::unique_ptr<char[]> bigger;
  try {
    bigger = std::make_unique_for_overwrite<char[]>(wanted);
  } catch (const std::bad_alloc&) {
    allocation_error("data", "CreateData()");
  }
  if (f.length > 0) std::memcpy(bigger.get(), f.bytes.get(), f.length);
  f.bytes = std::move(bigger);
  capacity = wanted;
}

// "-" names standard input, which is read but left open.
FileBytes read_whole_file(const std::string& file_name) {
  const bool from_stdin = file_name == "-";
  const int fd = from_stdin ? STDIN_FILENO : ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) open_error(file_name, errno);
  const auto close_file = [&] {
    if (!from_stdin) ::close(fd);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    close_file();
    open_error(file_name, err);
  }
  if (S_ISDIR(st.st_mode)) {
    close_file();
    open_error(file_name, EISDIR);
  }
  FileBytes f;
  std::size_t capacity = 0;
  // A regular file is read into a buffer of its size (one more byte to see
  // the end); other files (pipes, devices) grow the buffer as data arrives.
  std::size_t first = read_block;
  if (S_ISREG(st.st_mode) && st.st_size >= 0) first = static_cast<std::size_t>(st.st_size) + 1;
  grow(f, capacity, first);
  for (;;) {
    if (f.length == capacity) grow(f, capacity, capacity + (capacity > read_block ? capacity : read_block));
    const ssize_t got = ::read(fd, f.bytes.get() + f.length, capacity - f.length);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close_file();
      open_error(file_name, err);
    }
    if (got == 0) break;
    f.length += static_cast<std::size_t>(got);
  }
  close_file();
  return f;
}

[[noreturn]] void gzip_error(const std::string& file_name, const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "* Error : file \"%s\" : %s gzip stream\n", file_name.c_str(), what);
  exit_process(1);
}

bool is_gzip(const FileBytes& f) {
  return f.length >= 2 && static_cast<unsigned char>(f.bytes[0]) == 0x1f &&
         static_cast<unsigned char>(f.bytes[1]) == 0x8b;
}

// Inflates every gzip member of `packed` (concatenated members, as bgzip
// writes them, give their texts one after the other). A stream that breaks
// off is "truncated", one that fails its checks or carries data that is no
// gzip member after a member is "corrupt".
FileBytes inflate_gzip(const std::string& file_name, const FileBytes& packed) {
  FileBytes f;
  std::size_t capacity = 0;
  // Text usually inflates to a few times its packed size.
  std::size_t first = packed.length < (read_block >> 2) ? read_block : packed.length * 4;
  grow(f, capacity, first);

  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) allocation_error("data", "CreateData()");
  const unsigned char* in = reinterpret_cast<const unsigned char*>(packed.bytes.get());
  std::size_t in_left = packed.length;
  constexpr std::size_t max_chunk = std::size_t{1} << 30;  // z_stream counts in 32 bits
  for (;;) {
    if (f.length == capacity) grow(f, capacity, capacity + capacity);
    const std::size_t in_now = in_left < max_chunk ? in_left : max_chunk;
    const std::size_t room = capacity - f.length < max_chunk ? capacity - f.length : max_chunk;
    zs.next_in = const_cast<unsigned char*>(in);
    zs.avail_in = static_cast<uInt>(in_now);
    zs.next_out = reinterpret_cast<unsigned char*>(f.bytes.get() + f.length);
    zs.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t used = in_now - zs.avail_in;
    in += used;
    in_left -= used;
    f.length += room - zs.avail_out;
    if (rc == Z_STREAM_END) {
      if (in_left == 0) break;
      // Another member follows: it must start with the magic bytes too.
      if (in_left < 2 || in[0] != 0x1f || in[1] != 0x8b) {
        inflateEnd(&zs);
        gzip_error(file_name, in_left < 2 ? "truncated" : "corrupt");
      }
      inflateReset(&zs);
      continue;
    }
    if (rc == Z_MEM_ERROR) {
      inflateEnd(&zs);
      allocation_error("data", "CreateData()");
    }
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR) {
      inflateEnd(&zs);
      gzip_error(file_name, "corrupt");
    }
    // Z_OK or Z_BUF_ERROR: no progress with all input used means the end came early.
    if (in_left == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      gzip_error(file_name, "truncated");
    }
  }
  inflateEnd(&zs);
  return f;
}

// The file's text: its bytes, inflated when they form a gzip stream.
FileBytes read_text(const std::string& file_name) {
  FileBytes raw = read_whole_file(file_name);
  if (!is_gzip(raw)) return raw;
  return inflate_gzip(file_name, raw);
}

// Byte classes of the checking pass.
enum : uint8_t { other_char = 0, symbol_char, line_end_char, blank_char, marker_char };

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (symbol_code[c] >= 0) t[c] = symbol_char;
  }
  t['\n'] = line_end_char;
  t['\r'] = line_end_char;
  t['\t'] = blank_char;
  t[' '] = blank_char;
  t['>'] = marker_char;
  t[':'] = marker_char;
  t['#'] = marker_char;
  return t;
}
constexpr std::array<uint8_t, 256> byte_class = make_classes();

// 2-bit value of A, C, G, T and U (either case), -1 for every other byte.
constexpr std::array<int8_t, 256> make_counted() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  const char* letters = "ACGTUacgtu";
  const int8_t values[] = {0, 1, 2, 3, 3, 0, 1, 2, 3, 3};
  for (int i = 0; i < 10; ++i) t[static_cast<unsigned char>(letters[i])] = values[i];
  return t;
}
constexpr std::array<int8_t, 256> counted_value = make_counted();

// Position just past the header text starting at `p`: the next "\n" or "\r",
// or the end of the buffer.
const char* header_end(const char* p, const char* end) {
  while (p < end && *p != '\n' && *p != '\r') ++p;
  return p;
}

struct FirstPass {
  int64_t symbols = 0;
  int64_t headers = 0;
};

FirstPass check_file(const std::string& file_name, const char* begin, const char* end) {
  FirstPass r;
  bool reported[256] = {};
  int64_t line = 1;
  int64_t column = 1;
  for (const char* p = begin; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    switch (byte_class[c]) {
      case symbol_char:
        ++r.symbols;
        ++column;
        break;
      case line_end_char:
        ++line;
        column = 1;
        break;
      case blank_char:
        ++column;
        break;
      case marker_char:
        if (column != 1) {
          std::fflush(stdout);
          std::fprintf(stderr, "* Error : file \"%s\" : invalid header char '%c' on line %ld, column %ld\n",
                       file_name.c_str(), c, static_cast<long>(line), static_cast<long>(column));
          exit_process(1);
        }
        // The header runs to its line end, which it consumes.
        p = header_end(p + 1, end);
        ++r.headers;
        ++line;
        if (p == end) return r;
        break;
      default:
        if (!reported[c]) {
          reported[c] = true;
          std::fprintf(stderr,
                       "* Warning : file \"%s\" : invalid character '%c' (\"0x%2X\") on line %ld, column %ld "
                       "(ignored and not reported anymore on this file)\n",
                       file_name.c_str(), c, static_cast<unsigned>(c), static_cast<long>(line),
                       static_cast<long>(column));
          std::fflush(stderr);
        }
        ++column;
        break;
    }
  }
  return r;
}

std::string header_name(const char* from, const char* to) {
  std::string name;
  try {
    const std::size_t n = static_cast<std::size_t>(to - from);
    name.assign(from, n < max_name_length ? n : max_name_length);
  } catch (const std::bad_alloc&) {
    allocation_error("chunkname[j]", "CreateData()");
  }
  for (char& ch : name) {
    if (ch == ' ' || ch == '\t') ch = '_';
  }
  return name;
}

// The first word of a header: from its first non-blank character up to the
// next blank, as FASTA indexes name their records. A header without any word
// keeps its whole name.
std::string header_first_word(const char* from, const char* to) {
  const char* word = from;
  while (word < to && (*word == ' ' || *word == '\t')) ++word;
  const char* word_end = word;
  while (word_end < to && *word_end != ' ' && *word_end != '\t') ++word_end;
  if (word_end == word) return header_name(from, to);
  return header_name(word, word_end);
}

}  // namespace

void load_store(const std::string& file_name, SequenceStore& store) {
  const FileBytes file = read_text(file_name);
  const char* begin = file.bytes.get();
  const char* end = begin + file.length;

  const FirstPass counts = check_file(file_name, begin, end);
  if (counts.symbols == 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "* Error : empty file \"%s\"\n", file_name.c_str());
    exit_process(1);
  }

  checked_resize(store.data, static_cast<std::size_t>(counts.symbols), "data", "CreateData()");
  // One slot per header, and one for symbols that come before the first header.
  const std::size_t slots = static_cast<std::size_t>(counts.headers) + 1;
  checked_resize(store.chunkname, slots, "chunkname", "CreateData()");
  checked_resize(store.record_id, slots, "chunkname", "CreateData()");
  checked_resize(store.chunksize, slots, "chunksize", "CreateData()");
  checked_resize(store.chunkstart, slots, "chunkstart", "CreateData()");

  uint8_t* out = store.data.data();
  int64_t write = 0;
  int64_t chunks = 0;          // chunks in the table, the open one included
  bool open_chunk = false;     // a header has opened the last table entry
  int64_t current_start = 0;
  uint32_t triplet = 0;        // last three 2-bit values
  int64_t triplet_fill = 0;    // values entered since the last reset

  for (const char* p = begin; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const int8_t code = symbol_code[c];
    if (code >= 0) {
      out[write++] = static_cast<uint8_t>(code);
      const int8_t v = counted_value[c];
      if (v >= 0) {
        ++store.base_count[v];
        triplet = ((triplet << 2) | static_cast<uint32_t>(v)) & 63u;
        if (++triplet_fill >= 3) ++store.triplet_count[triplet];
      }
      continue;
    }
    if (c != '>' && c != ':' && c != '#') continue;
    if (open_chunk) {
      // Close the current chunk; an empty one gives its slot to the next.
      if (write > current_start) {
        store.chunksize[chunks - 1] = write - current_start;
      } else {
        --chunks;
      }
    } else if (write > 0) {
      // Symbols before the first header form a chunk named by the file.
      store.chunkname[0] = file_name;
      store.record_id[0] = file_name;
      store.chunkstart[0] = 0;
      store.chunksize[0] = write;
      chunks = 1;
    }
    const char* name_end = header_end(p + 1, end);
    store.chunkname[chunks] = header_name(p + 1, name_end);
    store.record_id[chunks] = header_first_word(p + 1, name_end);
    store.chunkstart[chunks] = write;
    store.chunksize[chunks] = 0;
    ++chunks;
    open_chunk = true;
    current_start = write;
    triplet = 0;
    triplet_fill = 0;
    p = name_end;
    if (p == end) break;
  }

  if (open_chunk) {
    if (write > current_start) {
      store.chunksize[chunks - 1] = write - current_start;
    } else {
      --chunks;
    }
  }
  if (chunks == 0) {
    store.chunkname[0] = file_name;
    store.record_id[0] = file_name;
    store.chunkstart[0] = 0;
    store.chunksize[0] = counts.symbols;
    chunks = 1;
  }
  store.chunkname.resize(static_cast<std::size_t>(chunks));
  store.record_id.resize(static_cast<std::size_t>(chunks));
  store.chunksize.resize(static_cast<std::size_t>(chunks));
  store.chunkstart.resize(static_cast<std::size_t>(chunks));
  store.size = counts.symbols;
  store.nbchunks = chunks;
}

}  // namespace lumo
