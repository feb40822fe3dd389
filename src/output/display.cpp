// Text display of an alignment: five lines per block of at most 80 columns
// (query labels, query, match symbols, subject, subject labels) and a blank line.
#include "output/display.h"

#include <cstdio>
#include <cstring>

#include "output/traceback.h"

namespace lumo {

namespace {

constexpr int64_t block_columns = DisplayBlock::columns;

// Writes the label "|value" at the current column when the value is due (a
// base whose value is a multiple of 10), fits by column 79 and the cell is
// free; otherwise a blank, unless an earlier label already covers the cell.
// Labels of 10 digits and more are longer than the 10 columns between due
// values: each due label that an earlier one still covers is left out, so
// every printed label stays whole (every second one shows).
void place_label(const DisplayBlock& b, char* ruler, char c, int64_t value) {
  const int64_t col = b.length;
  if (c != '-' && value % 10 == 0 && ruler[col] == '\0') {
    char text[24];
    const int w = std::snprintf(text, sizeof text, "%ld", value);
    if (col + w <= block_columns - 1) {
      ruler[col] = '|';
      std::memcpy(ruler + col + 1, text, static_cast<std::size_t>(w));
      return;
    }
  }
  if (ruler[col] == '\0') ruler[col] = ' ';
}

// A label running past the end of a short last block is removed with the
// blank before it, so that no partial label is printed.
void cut_ruler(char* ruler, int64_t length) {
  if (ruler[length] == '\0') return;
  int64_t c = length - 1;
  while (c >= 0 && ruler[c] != ' ') --c;
  std::memset(ruler + (c < 0 ? 0 : c), 0, static_cast<std::size_t>(block_columns + 1 - (c < 0 ? 0 : c)));
}

// The display's walk: one column of text per alignment column.
struct DisplayWalker {
  DisplayBlock& block;
  const uint8_t* query;
  const uint8_t* subject;
  int64_t query_length;  // of the query chunk
  int64_t reverse;

  void tuple(const Tuple& t) {
    display_tuple(block, query_length, reverse, query, tuple_query_start(t), subject, tuple_subject_start(t),
                  t.size);
  }
  void begin(SegmentSide) {}
  void pair(int64_t a, int64_t b) {
    display_column(block, symbol_letters[query[a]], query_label_value(query_length, reverse, a),
                   match_symbol(query[a], subject[b]), symbol_letters[subject[b]], b + 1);
  }
  void gap(bool query_side, int64_t a, int64_t b) {
    const int64_t vq = query_label_value(query_length, reverse, a);
    if (query_side) display_column(block, symbol_letters[query[a]], vq, ' ', '-', b + 1);
    else display_column(block, '-', vq, ' ', symbol_letters[subject[b]], b + 1);
  }
  void end(int64_t, int64_t) {}
};

}  // namespace

void display_column(DisplayBlock& b, char query_char, int64_t query_value, char symbol, char subject_char,
                    int64_t subject_value) {
  place_label(b, b.ruler_query, query_char, query_value);
  place_label(b, b.ruler_subject, subject_char, subject_value);
  const int64_t col = b.length;
  b.line_query[col] = query_char;
  b.line_match[col] = symbol;
  b.line_subject[col] = subject_char;
  b.length = col + 1;
  if (b.length == block_columns) display_flush(b);
}

void display_flush(DisplayBlock& b) {
  const int64_t n = b.length;
  if (n == 0) return;
  cut_ruler(b.ruler_query, n);
  cut_ruler(b.ruler_subject, n);
  char* lines[5] = {b.ruler_query, b.line_query, b.line_match, b.line_subject, b.ruler_subject};
  FILE* out = b.out;
  for (char* line : lines) {
    line[n] = '\0';
    std::fprintf(out, "%s\n", line);
  }
  std::fprintf(out, "\n");
  FILE* const stream = b.out;
  b = DisplayBlock(stream);
}

void display_tuple(DisplayBlock& b, int64_t query_length, int64_t reverse, const uint8_t* query, int64_t qpos,
                   const uint8_t* subject, int64_t spos, int64_t length) {
  for (int64_t x = 0; x < length; ++x) {
    const uint8_t cq = query[qpos + x];
    const uint8_t cs = subject[spos + x];
    display_column(b, symbol_letters[cq], query_label_value(query_length, reverse, qpos + x),
                   match_symbol(cq, cs), symbol_letters[cs], spos + x + 1);
  }
}

void display_alignment(const Realigner& r, DisplayBlock& b, const uint8_t* query, const uint8_t* subject,
                       const LocalAlignment& a, int64_t query_length) {
  DisplayWalker w{b, query, subject, query_length, a.reverse};
  walk_columns(r, display_walk_messages, query, subject, a, w);
  display_flush(b);
}

}  // namespace lumo
