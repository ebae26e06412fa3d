#include "commands/gone.hpp"

#include "engine/actions/gone.hpp"
#include "output.hpp"

namespace tovra::cli {

CliStatus report_done(const CommandContext& context, std::size_t done, const std::string& sentence,
                      const std::vector<std::uint32_t>& missing, const std::string& folder) {
  if (missing.empty()) return print_result(context.json, sentence);
  const std::string gone = uids_gone_from_folder(missing, folder);
  return CliError{done == 0 ? gone : sentence + "; " + gone, ErrorKind::not_found};
}

}  // namespace tovra::cli
