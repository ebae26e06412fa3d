#pragma once
// What a writer of accounts.json or the address book leaves when it is killed
// between writing its temporary file and renaming it.

#include <cstddef>
#include <filesystem>

namespace tovra {

// Removes the temporary files of accounts.json and contacts.json in
// config_dir whose lock no live writer holds. Only those two names are
// looked at; how many files went.
std::size_t sweep_store_leftovers(const std::filesystem::path& config_dir);

}  // namespace tovra
