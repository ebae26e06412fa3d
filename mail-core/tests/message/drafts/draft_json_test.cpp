/*
 * Pins the JSON form of a draft: which keys it has, their order, what a reader fills in or
 * ignores, and how it words a refusal. One filled draft is written, read back and compared with a
 * stored text, so both directions are tied to the same bytes. Reading is more lenient than
 * writing: keys may be absent, unknown or in another order, but a wrong type, a repeated key or a
 * missing required key is refused. The last test reads a draft out of a command's arguments, where
 * the same errors gain a prefix.
 */
#include "message/drafts/draft_json.hpp"

#include <gtest/gtest.h>

namespace tovra {
namespace {


// The adjacent literals join into one line without blanks, in the writer's key order; moving a key
// in the writer breaks the comparison.
constexpr std::string_view kEmptyDraftJson =
    R"({"account_id":"x","to":[],"cc":[],"bcc":[],"subject":"","body_html":"","body_text":"",)"
    R"("in_reply_to":"","references":[],"quoted_html":"","quoted_text":"","attachments":[],)"
    R"("request_receipt":false})";

// Holds what could get lost on the way through JSON: quotes, letters outside ASCII, tabs, CR LF,
// blanks at the ends, and empty names. Two tests compare against its exact text, so a changed
// value here must be changed in kSaved too, and perhaps in the 73-byte prefix.
Draft full_draft() {
  Draft draft;
  draft.account_id = "acc-1";
  draft.to = {{"Zoë \"Z\" Ünal", "zoe@example.test"}, {"", "bob@example.test"}};
  draft.cc = {{"Carol", " carol@example.test "}};
  draft.bcc = {{"", "dave@example.test"}};
  draft.subject = "  Résumé\tand <plans>  ";
  draft.body_html = "<p>Hi &amp; bye</p>";
  draft.body_text = "Hi\r\nbye\n";
  draft.in_reply_to = "orig@example.test";
  draft.references = {"root@example.test", "orig@example.test"};
  draft.quoted_html = "<blockquote>q</blockquote>";
  draft.quoted_text = "\n\n> q\n";
  draft.attachments = {{"/tmp/a b.pdf", "a b.pdf", "application/pdf"}, {"/tmp/c", "", ""}};
  draft.request_receipt = true;
  return draft;
}

TEST(DraftJson, OnlyAccountIdReadsAsAnEmptyDraftAndWritesAllKeysInOrder) {
  auto draft = deserialize_draft(R"({"account_id":"x"})");
  ASSERT_TRUE(draft.ok()) << draft.error();
  Draft expected;
  expected.account_id = "x";
  EXPECT_EQ(draft.value(), expected);
  EXPECT_EQ(write_draft_json(draft.value()), kEmptyDraftJson);
}

TEST(DraftJson, WrittenDraftReadsBackEqual) {
  const Draft draft = full_draft();
  const std::string text = write_draft_json(draft);
  // The body and the quotation contain line feeds, so this holds only if they are written as the
  // escape \n.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // substr counts bytes: ë and Ü take two each and the escaped quotes two each, which puts byte 73
  // in the middle of the first address.
  EXPECT_EQ(text.substr(0, 73), R"({"account_id":"acc-1","to":[{"name":"Zoë \"Z\" Ünal","address":"zoe@exa)");
  EXPECT_NE(text.find(R"("attachments":[{"path":"/tmp/a b.pdf","name":"a b.pdf","mime":"application/pdf"},)"
                      R"({"path":"/tmp/c","name":"","mime":""}],"request_receipt":true})"),
            std::string::npos)
      << text;
  auto back = deserialize_draft(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), draft) << "texts keep their blanks, tabs and line ends";
}

// The text a draft was saved as before reads as that draft, and the draft
// writes as the same bytes.
TEST(DraftJson, SavedTextReadsAndWritesTheSame) {
  // In a raw string \t, \r and \n stay two characters each. They are JSON escapes here and turn
  // into control characters only when the text is read.
  constexpr std::string_view kSaved =
      R"json({"account_id":"acc-1",)json"
      R"json("to":[{"name":"Zoë \"Z\" Ünal","address":"zoe@example.test"},{"name":"","address":"bob@example.test"}],)json"
      R"json("cc":[{"name":"Carol","address":" carol@example.test "}],"bcc":[{"name":"","address":"dave@example.test"}],)json"
      R"json("subject":"  Résumé\tand <plans>  ","body_html":"<p>Hi &amp; bye</p>","body_text":"Hi\r\nbye\n",)json"
      R"json("in_reply_to":"orig@example.test","references":["root@example.test","orig@example.test"],)json"
      R"json("quoted_html":"<blockquote>q</blockquote>","quoted_text":"\n\n> q\n",)json"
      R"json("attachments":[{"path":"/tmp/a b.pdf","name":"a b.pdf","mime":"application/pdf"},)json"
      R"json({"path":"/tmp/c","name":"","mime":""}],"request_receipt":true})json";
  auto read = deserialize_draft(kSaved);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), full_draft());
  // Writes a fresh full_draft(), not the one just read. Together with the equality above, this
  // shows that reading and writing the saved text changes no byte.
  EXPECT_EQ(write_draft_json(full_draft()), kSaved);
}

TEST(DraftJson, WritingNeverFailsOnBytesThatAreNotUtf8) {
  Draft draft;
  draft.account_id = "x";
  draft.quoted_text = "caf\xE9";  // a Latin-1 body that reached a quotation unconverted
  const std::string text = write_draft_json(draft);
  // E9 alone is not valid UTF-8 and becomes EF BF BD, the replacement character U+FFFD. The
  // original byte is gone, so the text can be read again but would not give back an equal draft;
  // hence the check below asks just for ok().
  EXPECT_NE(text.find("\"quoted_text\":\"caf\xEF\xBF\xBD\""), std::string::npos) << text;
  EXPECT_TRUE(deserialize_draft(text).ok());
}

TEST(DraftJson, ReadingDefaultsAndIgnoredKeys) {
  // Unknown keys are skipped at the top, in a contact and in an attachment, whatever they hold.
  // "Subject" carries a number on purpose: if it were taken for the subject, reading would fail
  // with a type error. The required account_id comes last to show that order is free.
  auto draft = deserialize_draft(
      R"({"extra":{"deep":[null]},"to":[{"address":"a@example.test","role":1},["Bo","b@example.test"]],)"
      R"("attachments":[{"path":"/f","size":3}],"Subject":5,"account_id":"x"})");
  ASSERT_TRUE(draft.ok()) << draft.error();
  ASSERT_EQ(draft->to.size(), 2u);
  EXPECT_EQ(draft->to[0], (MessageContact{"", "a@example.test"}));
  EXPECT_EQ(draft->to[1], (MessageContact{"Bo", "b@example.test"})) << "a [name, address] pair";
  ASSERT_EQ(draft->attachments.size(), 1u);
  EXPECT_EQ(draft->attachments[0], (DraftAttachment{"/f", "", ""}));
  EXPECT_EQ(draft->subject, "") << "keys match case-sensitively";
  EXPECT_FALSE(draft->request_receipt);
}

struct BadDraft {
  const char* name;
  const char* json;
  const char* error;
};

TEST(DraftJson, UnreadableDraftsNameTheProblem) {
  // Wrong types and lengths are named with a path from the draft down, such as cc[0].name or
  // references[1], with indexes from zero. The first problem met is the one reported: {"name":1}
  // has a wrong name and no address, and the name wins because the address can be called missing
  // only at the closing brace. A draft has no array form, unlike a contact, so "[]" is refused by
  // type.
  const BadDraft cases[] = {
      {"empty-object", "{}", "missing field `account_id`"},
      // A missing field is named alone, wherever it is missing.
      {"contact-without-address", R"({"account_id":"x","to":[{"name":"Bob"}]})", "missing field `address`"},
      {"second-bcc-without-address", R"({"account_id":"x","bcc":[{"address":"a@x"},{}]})", "missing field `address`"},
      {"attachment-without-path", R"({"account_id":"x","attachments":[{"name":"a"}]})", "missing field `path`"},
      {"recipient-name-wrong-before-missing-address", R"({"account_id":"x","cc":[{"name":1}]})",
       "invalid type: integer `1`, expected a string at cc[0].name"},
      {"recipient-pair-too-short", R"({"account_id":"x","to":[["Bob"]]})",
       "invalid length 1, expected struct Contact with 2 elements at to[0]"},
      {"null-subject", R"({"account_id":"x","subject":null})", "invalid type: null, expected a string at subject"},
      {"to-as-string", R"({"account_id":"x","to":"bob@example.test"})",
       "invalid type: string \"bob@example.test\", expected a sequence at to"},
      {"reference-number", R"({"account_id":"x","references":["a",7]})",
       "invalid type: integer `7`, expected a string at references[1]"},
      {"receipt-as-text", R"({"account_id":"x","request_receipt":"yes"})",
       "invalid type: string \"yes\", expected a boolean at request_receipt"},
      {"draft-as-array", "[]", "invalid type: a list, expected struct Draft"},
      {"contact-as-text", R"({"account_id":"x","cc":["bob"]})",
       "invalid type: string \"bob\", expected struct Contact at cc[0]"},
      {"attachment-as-text", R"({"account_id":"x","attachments":["/f"]})",
       "invalid type: string \"/f\", expected struct DraftAttachment at attachments[0]"},
      {"account-id-number", R"({"account_id":1})", "invalid type: integer `1`, expected a string at account_id"},
      // A missing required key is reported only after every key was read.
      {"type-error-before-missing-id", R"({"bcc":{}})", "invalid type: an object, expected a sequence at bcc"},
      {"duplicate-key", R"({"account_id":"x","account_id":"y"})", "duplicate field `account_id`"},
  };
  for (const auto& c : cases) {
    auto draft = deserialize_draft(c.json);
    ASSERT_FALSE(draft.ok()) << c.name;
    EXPECT_EQ(draft.error(), c.error) << c.name;
  }
}

TEST(DraftJson, CommandArgumentErrors) {
  // value() is taken unchecked, so the texts passed in must be valid JSON themselves.
  auto args = [](std::string_view text) { return json::parse_strict(text).value(); };

  auto good = read_draft("check_draft", "draft", args(R"({"draft":{"account_id":"x"},"other":1})"));
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(good->account_id, "x");

  // The prefix names the argument and the command, and the draft reader's own sentence follows
  // unchanged. A null argument is treated like an absent one, while a null inside the draft is a
  // type error at its key.
  const std::pair<const char*, const char*> cases[] = {
      {R"({})", "invalid args `draft` for command `send_message`: command send_message missing required key draft"},
      {R"({"draft":null})",
       "invalid args `draft` for command `send_message`: command send_message missing required key draft"},
      {R"({"draft":{"account_id":"x","subject":null}})",
       "invalid args `draft` for command `send_message`: invalid type: null, expected a string at subject"},
      {R"({"draft":"text"})",
       "invalid args `draft` for command `send_message`: invalid type: string \"text\", expected struct Draft"},
  };
  for (const auto& [json_text, error] : cases) {
    auto draft = read_draft("send_message", "draft", args(json_text));
    ASSERT_FALSE(draft.ok()) << json_text;
    EXPECT_EQ(draft.error(), error);
  }
}

}  // namespace
}  // namespace tovra
