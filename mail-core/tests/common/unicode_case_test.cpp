// Lower case over all of Unicode, with the mappings that change length or
// depend on where a letter stands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/unicode_case.hpp"

namespace tovra {
namespace {

TEST(UnicodeLower, FullMappingOfEveryScript) {
  struct Case {
    const char* name;
    std::string text;
    std::string lower;
  };
  const std::vector<Case> cases = {
      {"ascii", "Invoice QUESTIONS 42", "invoice questions 42"},
      {"latin with accents", "\xC3\x84RGER \xC3\x89T\xC3\x89", "\xC3\xA4rger \xC3\xA9t\xC3\xA9"},
      {"cyrillic", "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2",
       "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      // Capital I with dot above grows into i and a combining dot.
      {"dotted capital I", "\xC4\xB0stanbul", "i\xCC\x87stanbul"},
      // A capital sigma that ends a word takes the final form; inside a word
      // and standing alone it takes the ordinary one.
      {"final sigma", "\xCE\xA3\xCE\x91\xCE\xA3 \xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82 \xCF\x83"},
      // The final-sigma rule looks past case-ignorable marks such as a
      // combining accent.
      {"final sigma after a combining accent", "\xCE\x91\xCC\x81\xCE\xA3", "\xCE\xB1\xCC\x81\xCF\x82"},
      {"broken bytes read as replacement", "A\xFF" "B", "a\xEF\xBF\xBD" "b"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(unicode_lower(c.text), c.lower) << c.name;
}

}  // namespace
}  // namespace tovra
