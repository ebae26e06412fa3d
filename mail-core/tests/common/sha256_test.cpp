/*
 * Checks sha256 against known digests by writing each result as lower-case hexadecimal with
 * hex_text and comparing the texts.
 */
#include "common/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/hex.hpp"

namespace tovra {
namespace {

// The 56-byte input needs a second 64-byte block, because the padding adds at least nine bytes.
TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // FIPS 180-2's examples, and a million a's across many blocks.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The label is cut to 20 bytes so a failure does not print a million characters.
  for (const Case& c : cases) EXPECT_EQ(hex_text(sha256(c.input)), c.digest) << c.input.substr(0, 20);
}

}  // namespace
}  // namespace tovra
