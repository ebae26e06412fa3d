#pragma once
// The characters a file of the front end can put on screen, for the check
// that an installed font holds each of them.

#include <set>
#include <string_view>

namespace tovra::desktop::testing {

enum class PageFileKind { page, script, stylesheet, other };

// By the file name's extension: .html, .js, .css.
PageFileKind page_file_kind(std::string_view name);

// Every non-ASCII character of the text, comments included (a character in a
// comment costs nothing to cover), and every character written as an escape
// the file's language reads: \uXXXX, \u{X…} and \xXX in scripts, \X… (one to
// six hex digits) in stylesheets and in the style blocks of pages, and numeric
// character references (&#9733; &#x2605;) anywhere. Characters that draw
// nothing (controls, joiners, direction marks, variation selectors) are left
// out.
std::set<char32_t> shown_characters(std::string_view text, PageFileKind kind);

// The characters written followed by U+FE0E, the request for their plain text
// form: a colour emoji font does not answer it, so an engine that honours the
// request (WebKitGTK) draws a box where only such a font holds the character.
std::set<char32_t> text_style_characters(std::string_view text);

}  // namespace tovra::desktop::testing
