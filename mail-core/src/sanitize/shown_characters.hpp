#pragma once
// Characters a page cannot lay out in time. A letter followed by a hundred
// thousand combining marks is one cluster, which an engine shapes in time
// that grows with the square of its length, and a long run of bidirectional
// controls costs the same; the text shown keeps a few of each and leaves the
// rest out.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra {

// Characters that join the one before them (combining marks, joiners, the
// vowels and finals of conjoining Hangul) kept after a base character: the
// Stream-Safe Text Format of Unicode (UAX #15) allows 30 non-starters in a
// row, and no written language needs as many.
inline constexpr std::size_t kMaxJoinedCharacters = 30;

// Bidirectional controls kept in a row: each embedding or isolate counts on
// its own, and no text needs more than a few at one place.
inline constexpr std::size_t kMaxBidiControlRun = 8;

// Embeddings, overrides and isolates and their ends (U+202A to U+202E,
// U+2066 to U+2069) kept in one block of text, wherever they stand: spread
// between letters, each still splits the block into runs at levels of their
// own, and a block of thousands took the page a minute to lay out. Text in
// any script needs a few; the elements that open one count too.
inline constexpr std::size_t kMaxBidiEmbeddingsPerBlock = 32;

// What the text before has left open; carried from one piece of text to the
// next where the page lays them out as one.
struct ClusterState {
  std::size_t joined = 0;  // characters joined to the last base character kept
  std::size_t bidi = 0;    // bidirectional controls in a row
  int last_break_class = 0;
  // Embeddings kept since the block began; the caller starts it afresh at
  // each block's boundary.
  std::size_t embeddings = 0;
};

// Whether the character of `length` bytes at text[at] is shown; updates the state.
bool keep_shown_character(std::string_view text, std::size_t at, std::size_t length, ClusterState& state);

// Whether the bounds leave all of a text of at most max_characters
// characters as it is, told without the Unicode tables (which cost a
// program that lists rows a library to load): no bidirectional control and
// no run of characters from the combining marks up that is long enough to
// reach the joined bound. False says only that the tables must be asked.
bool kept_whole_by_bounds(std::string_view text, std::size_t max_characters);

// Whether the character at text[at] joins the one before it, so that a line
// may not break in front of it.
bool joins_previous(std::string_view text, std::size_t at);

// The text with the characters past those bounds left out, all of it taken
// as one block.
std::string bound_clusters(std::string_view text);

// The same bounds for a body's text, where each line is a block of its own
// (the page shows it with its line breaks kept).
std::string bound_text_lines(std::string_view text);

}  // namespace tovra
