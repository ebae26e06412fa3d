/*
 * Checks how the name a sender gave an attachment becomes one that can be used for a saved file.
 * safe_attachment_file_name reduces it to its last path part and strips what must not stay; if
 * nothing is left, it builds a name from the attachment's position and content type, as
 * fallback_attachment_name does.
 */
#include "message/render/attachment_names.hpp"

#include <gtest/gtest.h>

namespace tovra {
namespace {

// Names are limited to 255 bytes, not characters. With ".pdf" taking 4, 251 remain for the stem;
// each é takes 2, so 250 are used.
TEST(SafeAttachmentFileName, HostileNames) {
  std::string long_stem;
  for (int i = 0; i < 300; ++i) long_stem += "é";
  const std::string cut_stem = long_stem.substr(0, 250);  // 125 characters: 251 bytes would split one
  struct Case {
    const char* name;
    std::string raw, safe;
  };
  const Case cases[] = {
      {"parent folders", "../../etc/passwd", "passwd"},
      {"absolute path", "/etc/cron.d/job", "job"},
      {"windows path", "C:\\Windows\\x.exe", "x.exe"},
      {"mixed separators", "a/b\\..\\c.txt", "c.txt"},
      {"hidden file", ".bashrc", "bashrc"},
      {"line break inside", "a\r\nb.txt", "ab.txt"},
      {"tab, other controls and DEL", "\tre\x01po\x7Frt.pdf", "report.pdf"},
      {"C1 control", "a\xC2\x85" "b.txt", "ab.txt"},
      {"direction override hiding .exe", "invoice\xE2\x80\xAE" "fdp.exe", "invoicefdp.exe"},
      {"white space around", "  notes.txt \t", "notes.txt"},
      {"dots and blanks before the name", " . .profile", "profile"},
      {"non-ASCII kept", "Grüße – Ünïcode.pdf", "Grüße – Ünïcode.pdf"},
      {"broken UTF-8 replaced", "a\xFF.txt", "a\xEF\xBF\xBD.txt"},
      {"long non-ASCII name keeps its extension", long_stem + ".pdf", cut_stem + ".pdf"},
      {"long extension is not kept", std::string(300, 'a') + "." + std::string(20, 'x'), std::string(255, 'a')},
      {"dot dot", "..", "attachment-3.pdf"},
      {"dot", ".", "attachment-3.pdf"},
      {"empty", "", "attachment-3.pdf"},
      {"only dots", ".....", "attachment-3.pdf"},
      {"only a folder", "folder/", "attachment-3.pdf"},
      {"path ending in dot dot", "a/..", "attachment-3.pdf"},
      {"only controls", "\r\n", "attachment-3.pdf"},
  };
  // The index counts from zero and the fallback name from one, so 2 gives attachment-3.
  for (const auto& c : cases) EXPECT_EQ(safe_attachment_file_name(c.raw, 2, "application/pdf"), c.safe) << c.name;
}

// The extension is the part of the type after the slash, or the whole type if it has none. Types
// come from the message too, so one with path or control characters adds no extension.
TEST(SafeAttachmentFileName, FallbackFromTheType) {
  EXPECT_EQ(fallback_attachment_name(0, "image/svg+xml"), "attachment-1.svg+xml");
  EXPECT_EQ(fallback_attachment_name(9, "weird"), "attachment-10.weird");
  EXPECT_EQ(safe_attachment_file_name("", 0, "weird"), "attachment-1.weird");
  EXPECT_EQ(safe_attachment_file_name("..", 0, "image/..\\evil"), "attachment-1") << "an unsafe extension is dropped";
  EXPECT_EQ(safe_attachment_file_name("", 4, "x/\x1B[2J"), "attachment-5");
}

}  // namespace
}  // namespace tovra
