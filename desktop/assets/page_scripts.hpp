#pragma once
// Script tags of the embedded pages, checked and sealed when the build embeds
// them.
//
// The policy lets a script run only by its digest, and a browser matches a
// digest to an external script through the tag's integrity attribute. The
// pages in dist/ name their scripts plainly; the build adds the attribute, so
// a page never carries a digest that has gone stale, and a page that would
// break under the policy (an inline script, an inline event handler, a script
// the build does not embed) fails the build instead of failing on screen.

#include <map>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tovra::desktop {

// integrity_by_path maps embedded script paths ("/app.js") to their integrity
// values ("sha256-…"). A relative src is read against the page's folder.
// Errors name the page and what is wrong with it, in one sentence.
Result<std::string> seal_page_scripts(std::string_view page_path, std::string_view html,
                                      const std::map<std::string, std::string, std::less<>>& integrity_by_path);

}  // namespace tovra::desktop
