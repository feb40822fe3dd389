// Multi-FASTA reader: chunks, names, warnings with line and column, counts,
// line-end forms and the input errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "run_lumo.h"
#include "sequence/alphabet.h"
#include "sequence/reader.h"

namespace lumo {
namespace {

using lumo_test::TempDir;

struct Loaded {
  SequenceStore store;
  std::string err;  // standard error of the load
};

// Loads one file with standard error captured, so warnings can be compared as text. An input error
// ends the process inside load_store, so failing inputs go through EXPECT_EXIT instead.
Loaded load(const std::string& path) {
  Loaded r;
  testing::internal::CaptureStderr();
  load_store(path, r.store);
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

std::string letters(const SequenceStore& s, int64_t chunk) {
  std::string out;
  for (int64_t i = 0; i < s.chunksize[chunk]; ++i) out += symbol_letters[s.data[s.chunkstart[chunk] + i]];
  return out;
}

// Chunks as name=letters, joined by ' ', after checking the layout invariants.
std::string chunks(const SequenceStore& s) {
  EXPECT_EQ(static_cast<int64_t>(s.chunkname.size()), s.nbchunks);
  EXPECT_EQ(static_cast<int64_t>(s.chunksize.size()), s.nbchunks);
  EXPECT_EQ(static_cast<int64_t>(s.chunkstart.size()), s.nbchunks);
  EXPECT_EQ(static_cast<int64_t>(s.data.size()), s.size);
  std::string out;
  // Running end of the chunks seen so far: every chunk must start exactly where the previous one
  // stopped and hold at least one symbol, and together they must cover all of data.
  int64_t next = 0;
  for (int64_t c = 0; c < s.nbchunks; ++c) {
    EXPECT_EQ(s.chunkstart[c], next);
    EXPECT_GE(s.chunksize[c], 1);
    next += s.chunksize[c];
    if (c) out += ' ';
    out += s.chunkname[c] + "=" + letters(s, c);
  }
  EXPECT_EQ(next, s.size);
  return out;
}

// Builds the expected warning text. The string is made from the length snprintf returns rather
// than up to a terminator, because a reported zero byte sits inside the message. The whole text
// has to fit in buf.
std::string warning_line(const std::string& file, char c, int line, int column) {
  char buf[512];
  // The cast through unsigned char keeps 0xFF from being sign-extended, and %2X pads one-digit
  // values with a blank, so byte 1 prints as "0x 1".
  const int n = std::snprintf(buf, sizeof buf,
                              "* Warning : file \"%s\" : invalid character '%c' (\"0x%2X\") on line %d, column %d "
                              "(ignored and not reported anymore on this file)\n",
                              file.c_str(), c, static_cast<unsigned>(static_cast<unsigned char>(c)), line, column);
  return std::string(buf, static_cast<std::size_t>(n));
}

TEST(Reader, ChunksAndNames) {
  TempDir dir;
  struct Case {
    const char* content;
    const char* expected;  // "F" stands for the file name
  };
  const Case cases[] = {
      {"ACGT\nacgu\n", "F=ACGTacgu"},
      {">a\nAC\nGT\n>b\nTT", "a=ACGT b=TT"},
      {">a\n>b\nAC\n>c\n\n>d\nG\n>e\n", "b=AC d=G"},      // empty chunks dropped
      {"ACGT\n>x\nGG\n", "F=ACGT x=GG"},                  // leading symbols keep their own chunk
      {"AC\n#x\nGG\n:y\nT\n", "F=AC x=GG y=T"},           // all three markers
      {">  a\tb>c:d#\nA\n", "__a_b>c:d#=A"},               // blanks and tabs to '_', markers kept
      {">\nA\n", "=A"},                                     // empty name
      {">a b\r\nAC\r\nG\r\n>c\r\nT\r\n", "a_b=ACG c=T"},   // CRLF
      {">a\rAC\rGT\r>b\rTT", "a=ACGT b=TT"},               // CR only, no final line end
      {">a\nNNRYKWSMVHDBU\n", "a=NNRYKWSMVHDBU"},
      {">a\n\n\n>b\nA", "b=A"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string path = dir.write(std::string("f").append(std::to_string(i++)).append(".fa"), c.content);
    std::string expected = c.expected;
    // rfind at position 0 is a starts-with test. Only the letter F is replaced, so "F=ACGT x=GG"
    // becomes the path followed by "=ACGT x=GG".
    if (expected.rfind("F=", 0) == 0) expected.replace(0, 1, path);
    const Loaded l = load(path);
    EXPECT_EQ(chunks(l.store), expected) << c.content;
    EXPECT_EQ(l.err, "") << c.content;
  }
}

TEST(Reader, LongHeaderIsCutTo1024) {
  TempDir dir;
  // n and m are sequence symbols themselves, so any part of a cut header that leaked into the data
  // would show up in the letters. The second name has exactly 1024 characters and must stay whole.
  const std::string name(5'000'000, 'n');
  const Loaded l = load(dir.write("long.fa", ">" + name + "\nACGT\n>" + std::string(1024, 'm') + "\nG"));
  ASSERT_EQ(l.store.nbchunks, 2);
  EXPECT_EQ(l.store.chunkname[0], std::string(1024, 'n'));
  EXPECT_EQ(l.store.chunkname[1], std::string(1024, 'm'));
  EXPECT_EQ(letters(l.store, 0), "ACGT");
}

TEST(Reader, CodesAndCounts) {
  TempDir dir;
  {
    const Loaded l = load(dir.write("a.fa", ">x\nANNNCG\n"));
    // N is stored as code 6 but is not counted, and it does not break the word either: A, C and G
    // around NNN still form ACG, with index 0 * 16 + 1 * 4 + 2 = 6.
    EXPECT_EQ(l.store.data, (std::vector<uint8_t>{0, 6, 6, 6, 1, 2}));
    EXPECT_EQ(std::vector<int64_t>(l.store.base_count, l.store.base_count + 4), (std::vector<int64_t>{1, 1, 1, 0}));
    for (int t = 0; t < 64; ++t) EXPECT_EQ(l.store.triplet_count[t], t == 6 ? 1 : 0) << t;  // ACG once
  }
  {
    // ACGT: ACG (6) and CGT (16 + 8 + 3); lowercase and U count alike, across line ends.
    const Loaded l = load(dir.write("b.fa", "aC\nGu\n"));
    EXPECT_EQ(l.store.data, (std::vector<uint8_t>{16, 1, 2, 23}));
    EXPECT_EQ(std::vector<int64_t>(l.store.base_count, l.store.base_count + 4), (std::vector<int64_t>{1, 1, 1, 1}));
    for (int t = 0; t < 64; ++t) EXPECT_EQ(l.store.triplet_count[t], (t == 6 || t == 27) ? 1 : 0) << t;
  }
  {
    // A header resets the trinucleotide register.
    const Loaded l = load(dir.write("c.fa", ">a\nAC\n>b\nGT\n>c\nTTTT"));
    // If the register ran on across headers, AC followed by GT would add ACG and CGT. Only TTTT
    // has words, two times TTT at 48 + 12 + 3 = 63, and the five T come from GT and TTTT.
    for (int t = 0; t < 63; ++t) EXPECT_EQ(l.store.triplet_count[t], 0) << t;
    EXPECT_EQ(l.store.triplet_count[63], 2);
    EXPECT_EQ(l.store.base_count[3], 5);
  }
  {
    // Counts are added to what the store already holds.
    SequenceStore s;
    s.base_count[0] = 10;
    s.triplet_count[0] = 5;
    load_store(dir.write("d.fa", "AAA"), s);
    EXPECT_EQ(s.base_count[0], 13);
    EXPECT_EQ(s.triplet_count[0], 6);
  }
}

TEST(Reader, WarnsOncePerCharacterWithLineAndColumn) {
  TempDir dir;
  const std::string path = dir.write("w.fa", std::string("AC\n1G*1-\r\nT.\n> 1*\nA\x01\xff") + std::string(1, '\0') + "G\n");
  const Loaded l = load(path);
  // "\r\n" counts two line ends; characters of a header are never checked.
  const std::string expected = warning_line(path, '1', 2, 1) + warning_line(path, '*', 2, 3) +
                               warning_line(path, '-', 2, 5) + warning_line(path, '.', 4, 2) +
                               warning_line(path, '\x01', 6, 2) + warning_line(path, '\xff', 6, 3) +
                               warning_line(path, '\0', 6, 4);
  EXPECT_EQ(l.err, expected);
  // The explicit length of 12 is needed since the pattern contains a zero byte at its second
  // position.
  EXPECT_NE(l.err.find("'\0' (\"0x 0\")", 0, 12), std::string::npos);
  EXPECT_NE(l.err.find("(\"0x 1\")"), std::string::npos);
  EXPECT_NE(l.err.find("(\"0xFF\")"), std::string::npos);
  EXPECT_EQ(chunks(l.store), path + "=ACGT _1*=AG");
}

TEST(ReaderDeathTest, InputErrorsEndWithStatusOne) {
  TempDir dir;
  // EXPECT_EXIT runs each load in a child process, so one store serves all cases and is not filled
  // here in the parent.
  SequenceStore sink;
  const std::string missing = dir.path() + "/missing.fa";
  EXPECT_EXIT(load_store(missing, sink), testing::ExitedWithCode(1),
              testing::Eq("* Error : unable to open \"" + missing + "\": errno = 2 \n"));
  EXPECT_EXIT(load_store(dir.path(), sink), testing::ExitedWithCode(1),
              testing::Eq("* Error : unable to open \"" + dir.path() + "\": errno = 21 \n"));
  EXPECT_EXIT(load_store("/dev/null", sink), testing::ExitedWithCode(1),
              testing::Eq("* Error : empty file \"/dev/null\"\n"));

  struct Case {
    const char* content;
    const char* message;  // after the file name
  };
  const Case cases[] = {
      {"AC\r\n  >x\n", "\" : invalid header char '>' on line 3, column 3\n"},
      {"AC:", "\" : invalid header char ':' on line 1, column 3\n"},
      {">x\nA#\n", "\" : invalid header char '#' on line 2, column 2\n"},
      {"\t>x\n", "\" : invalid header char '>' on line 1, column 2\n"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string path = dir.write("h" + std::to_string(i++) + ".fa", c.content);
    EXPECT_EXIT(load_store(path, sink), testing::ExitedWithCode(1),
                testing::Eq("* Error : file \"" + path + c.message))
        << c.content;
  }
  for (const char* content : {"", ">a\n>b\n", "\n\n  \n", ">only header"}) {
    const std::string path = dir.write("e" + std::to_string(i++) + ".fa", content);
    EXPECT_EXIT(load_store(path, sink), testing::ExitedWithCode(1),
                testing::Eq("* Error : empty file \"" + path + "\"\n"))
        << content;
  }
  // Warnings come first, then the error.
  const std::string junk = dir.write("junk.fa", "12 .\n");
  EXPECT_EXIT(load_store(junk, sink), testing::ExitedWithCode(1),
              testing::Eq(warning_line(junk, '1', 1, 1) + warning_line(junk, '2', 1, 2) +
                          warning_line(junk, '.', 1, 4) + "* Error : empty file \"" + junk + "\"\n"));
}

// Each record's first word (FASTA index name) beside its full name: leading
// blanks skipped, cut at the first blank or tab; a header without a word, and
// symbols before any header, keep the chunk name.
TEST(Reader, RecordIdIsTheHeadersFirstWord) {
  lumo_test::TempDir dir;
  const std::string path = dir.write(
      "ids.fa", "AC\n>chr1 Homo sapiens\nACGT\n>  lead\tx y\nAC\n>   \nAC\n>tab\there\r\nAC\n>plain\nAC\n");
  const Loaded l = load(path);
  ASSERT_EQ(l.store.nbchunks, 6);
  // The header of three blanks has no first word, so its id falls back to the chunk name "___".
  // The tab header ends in CRLF, and the carriage return must not end up in either name.
  EXPECT_EQ(l.store.record_id,
            (std::vector<std::string>{path, "chr1", "lead", "___", "tab", "plain"}));
  EXPECT_EQ(l.store.chunkname,
            (std::vector<std::string>{path, "chr1_Homo_sapiens", "__lead_x_y", "___", "tab_here", "plain"}));
}

TEST(Reader, LoadsTheBundledExamples) {
  const struct {
    const char* file;
    const char* name;
  } examples[] = {
      {"/examples/hp_g27_part.fa", "gi|208433976|ref|NC_011333.1|_Helicobacter_pylori_G27_chromosome,_complete_genome"},
      {"/examples/hp_sjm180_part.fa",
       "gi|308183796|ref|NC_014560.1|_Helicobacter_pylori_SJM180_chromosome,_complete_genome"},
  };
  for (const auto& e : examples) {
    const Loaded l = load(std::string(LUMO_SOURCE_DIR) + e.file);
    EXPECT_EQ(l.err, "");
    ASSERT_EQ(l.store.nbchunks, 1);
    EXPECT_EQ(l.store.chunkname[0], e.name);
    EXPECT_EQ(l.store.size, 300000);
    // Only A, C, G and T: every symbol is counted, every triplet after the second.
    int64_t bases = 0, triplets = 0;
    for (int64_t b : l.store.base_count) bases += b;
    for (int64_t t : l.store.triplet_count) triplets += t;
    EXPECT_EQ(bases, 300000);
    EXPECT_EQ(triplets, 299998);
  }
}

// Plain reader, character by character, with the same decisions: symbols
// before the first header form a chunk named by the file, empty chunks vanish.
Loaded reference_load(const std::string& content, const std::string& file) {
  // Works in two passes over the content: the first only follows positions and builds warnings,
  // the second collects records, from which the store and its counts are made. file is used as a
  // label and never opened.
  Loaded r;
  bool reported[256] = {};
  long line = 1, column = 1;
  const std::size_t n = content.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(content[i]);
    if (c == '\n' || c == '\r') {
      ++line;
      column = 1;
    } else if (c == ' ' || c == '\t') {
      ++column;
    } else if (c == '>' || c == ':' || c == '#') {
      while (i + 1 < n && content[i + 1] != '\n' && content[i + 1] != '\r') ++i;
      // With CRLF only the carriage return is skipped here, and the next turn of the loop counts
      // the line feed as a further line. column is left alone, which is right for a marker at the
      // start of a line, where it is already 1.
      ++i;  // the line end belongs to the header
      ++line;
    } else if (symbol_code[c] >= 0) {
      ++column;
    } else {
      if (!reported[c]) r.err += warning_line(file, static_cast<char>(c), static_cast<int>(line), static_cast<int>(column));
      reported[c] = true;
      ++column;
    }
  }
  // codes holds every symbol, while values holds only the letters that are counted, so the two
  // lengths differ as soon as an ambiguity code occurs.
  struct Record {
    std::string name;
    std::vector<uint8_t> codes;
    std::vector<int> values;  // 2-bit values of A, C, G, T, U in order
  };
  std::vector<Record> records;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = content[i];
    if (c == '>' || c == ':' || c == '#') {
      std::string name;
      while (i + 1 < n && content[i + 1] != '\n' && content[i + 1] != '\r') {
        ++i;
        // The loop reads on after 1024 characters without storing them, so the remainder of a long
        // header is not taken for sequence.
        if (name.size() < 1024) name += (content[i] == ' ' || content[i] == '\t') ? '_' : content[i];
      }
      ++i;
      records.push_back({name, {}, {}});
    } else if (symbol_code[static_cast<unsigned char>(c)] >= 0) {
      if (records.empty()) records.push_back({file, {}, {}});
      const uint8_t code = static_cast<uint8_t>(symbol_code[static_cast<unsigned char>(c)]);
      records.back().codes.push_back(code);
      // Clearing bit 0x20 turns ASCII lowercase into uppercase. The letter test is needed because
      // nucleotide_bits also gives a value to ambiguity codes, which must stay out of the counts.
      const char up = static_cast<char>(c & ~0x20);
      if (up == 'A' || up == 'C' || up == 'G' || up == 'T' || up == 'U')
        records.back().values.push_back(nucleotide_bits[code]);
    }
  }
  SequenceStore& s = r.store;
  for (const Record& rec : records) {
    for (std::size_t j = 0; j < rec.values.size(); ++j) {
      ++s.base_count[rec.values[j]];
      // values starts empty for each record and skips ambiguity codes, so a word can span an N but
      // not a header.
      if (j >= 2) ++s.triplet_count[16 * rec.values[j - 2] + 4 * rec.values[j - 1] + rec.values[j]];
    }
    if (rec.codes.empty()) continue;
    s.chunkname.push_back(rec.name);
    s.chunkstart.push_back(s.size);
    s.chunksize.push_back(static_cast<int64_t>(rec.codes.size()));
    s.data.insert(s.data.end(), rec.codes.begin(), rec.codes.end());
    s.size += static_cast<int64_t>(rec.codes.size());
  }
  s.nbchunks = static_cast<int64_t>(s.chunkname.size());
  return r;
}

TEST(Reader, MatchesPlainReaderOnRandomFiles) {
  TempDir dir;
  std::mt19937 rng(4242);
  // Valid symbols, blanks and bytes that must be warned about, but no header marker: a marker
  // inside a sequence line would make load_store end the test process. The count 22 covers the
  // literal, and the zero byte is added on its own.
  const std::string seq_chars = std::string("ACGTNacgtnuRY  \t1*-.\xff\x01", 22) + std::string(1, '\0');
  const std::string name_chars = "ab >:#\t.1";
  const char* line_ends[] = {"\n", "\r\n", "\r"};
  int compared = 0;
  for (int trial = 0; trial < 300; ++trial) {
    std::string content;
    const int lines = 1 + static_cast<int>(rng() % 12);
    for (int l = 0; l < lines; ++l) {
      if (l > 0) content += line_ends[rng() % 3];
      if (rng() % 3 == 0) {
        content += ">:#"[rng() % 3];
        for (int k = static_cast<int>(rng() % 8); k > 0; --k) content += name_chars[rng() % name_chars.size()];
      } else {
        for (int k = static_cast<int>(rng() % 30); k > 0; --k) content += seq_chars[rng() % seq_chars.size()];
      }
    }
    if (rng() % 2) content += "\n";
    // This first run under a dummy name finds contents without symbols, on which load would exit
    // the process. The reference is run again below because the real path appears in chunk names
    // and warnings.
    const Loaded ref = reference_load(content, "placeholder");
    if (ref.store.size == 0) continue;  // the empty-file error, tested apart
    const std::string path = dir.write(std::string("r").append(std::to_string(trial)).append(".fa"), content);
    const Loaded want = reference_load(content, path);
    const Loaded got = load(path);
    ++compared;
    EXPECT_EQ(got.err, want.err) << trial;
    EXPECT_EQ(got.store.data, want.store.data) << trial;
    EXPECT_EQ(got.store.size, want.store.size) << trial;
    EXPECT_EQ(got.store.nbchunks, want.store.nbchunks) << trial;
    EXPECT_EQ(got.store.chunkname, want.store.chunkname) << trial;
    EXPECT_EQ(got.store.chunksize, want.store.chunksize) << trial;
    EXPECT_EQ(got.store.chunkstart, want.store.chunkstart) << trial;
    for (int b = 0; b < 4; ++b) EXPECT_EQ(got.store.base_count[b], want.store.base_count[b]) << trial;
    for (int t = 0; t < 64; ++t) EXPECT_EQ(got.store.triplet_count[t], want.store.triplet_count[t]) << trial;
  }
  // Guards against too many trials being skipped as empty, which would let the test pass while
  // comparing little.
  EXPECT_GT(compared, 150);
}

}  // namespace
}  // namespace lumo
