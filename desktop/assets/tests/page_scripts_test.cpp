/*
 * Pins down how seal_page_scripts treats a page: it takes the page's path, its HTML and a map from
 * script path to integrity value, and gives back either the rewritten HTML or one error sentence.
 * Both tests walk a table of cases against the same map, the first comparing whole output texts
 * and the second whole error texts.
 */
#include "assets/page_scripts.hpp"

#include <gtest/gtest.h>

namespace tovra::desktop {
namespace {

// The keys are full paths, so a script's src has to be resolved against its page's folder before
// it is looked up: x.js on /sub/page.html finds /sub/x.js.
const std::map<std::string, std::string, std::less<>> kIntegrity{
    {"/app.js", "sha256-AAA="},
    {"/build-info.js", "sha256-BBB="},
    {"/sub/x.js", "sha256-CCC="},
};

TEST(PageScripts, ScriptTagsGetTheirIntegrity) {
  struct Case {
    std::string_view page, html, sealed;
  };
  // The integrity attribute goes right after the tag's name, and the rest of the tag keeps its
  // case, quotes and order. The last three pages hold no script to seal and must come back
  // unchanged, though they contain a script inside a comment, a > inside a quoted value and a lone
  // <.
  const Case cases[] = {
      {"/index.html", R"(<script src="build-info.js"></script><script src="/app.js"></script>)",
       R"(<script integrity="sha256-BBB=" src="build-info.js"></script><script integrity="sha256-AAA=" src="/app.js"></script>)"},
      {"/index.html", "<SCRIPT SRC='./app.js' defer></SCRIPT>", "<SCRIPT integrity=\"sha256-AAA=\" SRC='./app.js' defer></SCRIPT>"},
      {"/sub/page.html", "<script src=x.js></script>", "<script integrity=\"sha256-CCC=\" src=x.js></script>"},
      {"/index.html", "<!-- <script>old()</script> --><p title=\"a>b\">x</p>", "<!-- <script>old()</script> --><p title=\"a>b\">x</p>"},
      {"/index.html", "<style>p{color:red}</style><img src=\"icon.svg\" alt=\"\">",
       "<style>p{color:red}</style><img src=\"icon.svg\" alt=\"\">"},
      {"/index.html", "<button data-onclick=\"x\">a</button> < not a tag", "<button data-onclick=\"x\">a</button> < not a tag"},
  };
  for (const auto& c : cases) {
    auto sealed = seal_page_scripts(c.page, c.html, kIntegrity);
    ASSERT_TRUE(sealed.ok()) << c.html << ": " << sealed.error();
    EXPECT_EQ(*sealed, c.sealed);
  }
}

TEST(PageScripts, WhatThePolicyWouldRefuseFailsTheBuild) {
  // A handler is reported in lower case however the page spells it, so ONLOAD gives onload. In the
  // integrity case app.js is in the map, which leaves the page's own value as the one reason to
  // fail. In the last case the open quote swallows the >, so the tag has no end.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<script>alert(1)</script>", "The page /p.html has an inline script, which the content-security policy refuses."},
      {"<button onclick=\"go()\">x</button>",
       "The page /p.html has an inline event handler (onclick), which the content-security policy refuses."},
      {"<body ONLOAD=go()>", "The page /p.html has an inline event handler (onload), which the content-security policy refuses."},
      {"<script src=\"/missing.js\"></script>", "The page /p.html loads the script /missing.js, which the build does not embed."},
      {"<script src=\"app.js\" integrity=\"sha256-old=\"></script>",
       "The page /p.html gives a script an integrity value of its own; the build writes it."},
      {"<p title=\"never closed>", "The page /p.html has a tag that never closes."},
  };
  for (const auto& [html, error] : cases) {
    auto sealed = seal_page_scripts("/p.html", html, kIntegrity);
    ASSERT_FALSE(sealed.ok()) << html;
    EXPECT_EQ(sealed.error(), error);
  }
}

}  // namespace
}  // namespace tovra::desktop
