#pragma once
// The IMAP text of a UID list: sorted, repeats dropped, runs written first:last.

#include <cstdint>
#include <string>
#include <vector>

namespace tovra {

// 7, 3, 4, 5, 9, 9, 10 gives "3:5,7,9:10"; an empty list gives "".
std::string format_uid_set(std::vector<std::uint32_t> uids);

}  // namespace tovra
