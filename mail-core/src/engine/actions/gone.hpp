#pragma once
// Messages asked for by UID that their folder no longer holds (another
// program moved or deleted them), and the sentences that say so: an action
// on a message that is not there never reports itself as done.

#include <cstdint>
#include <string>
#include <vector>

namespace tovra {

// The UIDs of `asked` (ascending, repeats dropped) that are not in `present`.
std::vector<std::uint32_t> missing_uids(const std::vector<std::uint32_t>& asked,
                                        const std::vector<std::uint32_t>& present);

// For people who never see UIDs: "that message is no longer in {folder}", or
// "{n} of the messages are no longer in {folder}" when `asked` was more than
// one. The folder as people read it.
std::string gone_from_folder(std::size_t missing, std::size_t asked, const std::string& folder);

// Naming the UIDs: "message 7 is no longer in {folder}", or
// "messages 7, 9 are no longer in {folder}".
std::string uids_gone_from_folder(const std::vector<std::uint32_t>& missing, const std::string& folder);

}  // namespace tovra
