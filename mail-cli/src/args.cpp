#include "args.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <limits>

#include "common/utf8.hpp"
#include "help.hpp"
#include "matches.hpp"
#include "model.hpp"

namespace tovra::cli {
namespace {

constexpr int kUsageExit = 2;

// One argument of the model and the parser option that collects it. The
// parser only gathers the raw words: every value check, repetition rule and
// requirement is ours, so that its wording follows the model.
struct Declared {
  const ArgSpec* spec;
  CLI::Option* option;
};

struct DeclaredCommand {
  const CommandSpec* spec = nullptr;  // null for the root
  CLI::App* app = nullptr;
  CLI::Option* brief_help = nullptr;
  CLI::Option* full_help = nullptr;
  std::vector<Declared> args;
};

std::string cli11_names(const ArgSpec& arg) {
  if (arg.positional()) return std::string(arg.id);
  std::string names;
  if (arg.short_name) names = std::string("-") + arg.short_name + ",";
  return names + "--" + std::string(arg.long_name);
}

CLI::Option* declare(CLI::App& app, const ArgSpec& arg) {
  if (!arg.takes_value()) return app.add_flag(cli11_names(arg));
  CLI::Option* option = app.add_option(cli11_names(arg));
  // One word per occurrence, every occurrence kept: repetition is judged later.
  option->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  return option;
}

void declare_help(CLI::App& app, DeclaredCommand& declared) {
  app.set_help_flag();
  declared.brief_help = app.add_flag("-h");
  declared.full_help = app.add_flag("--help");
}

ParseExit usage_error(const CommandSpec* command, std::string_view message) {
  return {kUsageExit, "", render_usage_error(build_cli_command(), command, message)};
}

ParseExit help_screen(const CommandSpec* command, HelpLength length) {
  return {0, render_help(build_cli_command(), command, length), ""};
}

// Digits only, in range; no sign, blanks or fractions.
template <class Int>
bool parse_whole(std::string_view raw, Int& out) {
  if (raw.empty()) return false;
  std::string_view digits = raw;
  if constexpr (std::numeric_limits<Int>::is_signed) {
    if (digits.front() == '-') digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), out);
  return ec == std::errc() && end == raw.data() + raw.size();
}

Result<MatchValue> convert(const ArgSpec& arg, const std::string& raw) {
  // A number outside the argument's range is said the same way as a word
  // that is not a number at all.
  auto invalid = [&](const WholeRange& range) {
    return fail("invalid value '" + raw + "' for '" + describe_arg(arg) + "': expected " + whole_number_text(range));
  };
  switch (arg.kind) {
    case ValueKind::text:
      if (!check_utf8(raw)) return fail("invalid UTF-8 was detected in the value of '" + describe_arg(arg) + "'");
      return MatchValue(raw);
    case ValueKind::path:
      if (raw.empty()) return fail("a value is required for '" + describe_arg(arg) + "' but none was supplied");
      return MatchValue(raw);
    case ValueKind::u32: {
      const WholeRange range = arg.range.value_or(whole_range_of<std::uint32_t>());
      std::uint32_t value = 0;
      if (!parse_whole(raw, value) || !range.contains(value)) return invalid(range);
      return MatchValue(value);
    }
    case ValueKind::i64: {
      std::int64_t value = 0;
      if (!parse_whole(raw, value)) return invalid(whole_range_of<std::int64_t>());
      return MatchValue(value);
    }
    case ValueKind::flag:
      break;
  }
  return MatchValue(true);
}

std::vector<std::string> split_at_commas(const std::string& value) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = value.find(',', start);
    pieces.push_back(value.substr(start, comma - start));
    if (comma == std::string::npos) return pieces;
    start = comma + 1;
  }
}

template <class T>
Result<MatchValue> convert_list(const ArgSpec& arg, const std::vector<std::string>& words) {
  std::vector<T> values;
  for (const auto& word : words) {
    std::vector<std::string> pieces = arg.split_commas ? split_at_commas(word) : std::vector<std::string>{word};
    for (const auto& piece : pieces) {
      auto converted = convert(arg, piece);
      if (!converted) return converted;
      values.push_back(std::get<T>(std::move(converted).value()));
    }
  }
  return MatchValue(std::move(values));
}

// Turns what the parser gathered for one command into typed values, applying
// defaults. Missing required arguments are collected and reported together,
// after any other problem.
Status collect(const DeclaredCommand& declared, ArgMatches& out) {
  std::vector<std::string> missing;
  for (const auto& [spec, option] : declared.args) {
    const auto& arg = *spec;
    std::size_t given = option->count();
    if (arg.kind == ValueKind::flag) {
      if (given > 1) return fail("the argument '" + describe_arg(arg) + "' cannot be used multiple times");
      out.set(arg.id, given == 1);
      continue;
    }
    std::vector<std::string> words = option->results();
    if (arg.list && words.empty() && arg.required) {
      missing.push_back(describe_arg(arg));
      continue;
    }
    if (arg.list) {
      auto values = arg.kind == ValueKind::u32 ? convert_list<std::uint32_t>(arg, words)
                                               : convert_list<std::string>(arg, words);
      if (!values) return std::move(values).take_error();
      out.set(arg.id, std::move(values).value());
      continue;
    }
    if (words.size() > 1) return fail("the argument '" + describe_arg(arg) + "' cannot be used multiple times");
    if (words.empty()) {
      if (arg.default_value != nullptr) words.emplace_back(arg.default_value);
      else if (arg.required) missing.push_back(describe_arg(arg));
      if (words.empty()) continue;
    }
    auto value = convert(arg, words.front());
    if (!value) return std::move(value).take_error();
    out.set(arg.id, std::move(value).value());
  }
  if (missing.size() == 1) return fail("the following required argument was not provided: " + missing.front());
  if (!missing.empty()) {
    std::string message = "the following required arguments were not provided:";
    for (const auto& name : missing) message += "\n  " + name;
    return fail(message);
  }
  return {};
}

// Whether the word is exactly one of the option's names ("--account", "-a").
bool names_option(const ArgSpec& arg, std::string_view word) {
  if (arg.positional()) return false;
  if (word == "--" + std::string(arg.long_name)) return true;
  return arg.short_name != 0 && word == std::string("-") + arg.short_name;
}

// The parser's word for an option given last without its value.
const ArgSpec* option_named(const DeclaredCommand& declared, std::string_view word) {
  for (const auto& [spec, option] : declared.args) {
    if (spec->takes_value() && names_option(*spec, word)) return spec;
  }
  return nullptr;
}

// Long options the way the parser cannot take them apart by itself: an
// explicit empty value ("--account=") would make it take the next word as the
// value instead, and a value glued to a flag ("--json=false") would be taken
// as the flag. The first is split into the option and an empty word; the
// second is refused.
Result<std::vector<std::string>> normalise_words(const RootSpec& root, const std::vector<std::string>& args) {
  // The option a word names exactly ("--account", "-a"), in any command.
  auto find_option = [&](std::string_view word) -> const ArgSpec* {
    for (const auto& arg : root.globals) {
      if (names_option(arg, word)) return &arg;
    }
    for (const auto& command : root.commands) {
      for (const auto& arg : command.args) {
        if (names_option(arg, word)) return &arg;
      }
    }
    return nullptr;
  };
  auto takes_next_word = [&](const std::string& word) {
    const ArgSpec* arg = find_option(word);
    return arg != nullptr && arg->takes_value();
  };
  std::vector<std::string> words;
  bool is_value = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    std::size_t equals = word.find('=');
    if (!is_value && word.starts_with("--") && equals != std::string::npos) {
      const ArgSpec* arg = find_option(std::string_view(word).substr(0, equals));
      if (arg != nullptr && !arg->takes_value()) {
        return fail("unexpected value '" + word.substr(equals + 1) + "' for '" + describe_arg(*arg) +
                    "' found; no more were expected");
      }
      if (arg != nullptr && equals + 1 == word.size()) {
        words.push_back(word.substr(0, equals));
        words.emplace_back();
        is_value = false;
        continue;
      }
    }
    words.push_back(word);
    is_value = !is_value && takes_next_word(word);
  }
  return words;
}

// Whether the parser could take the command from these words: it takes a
// subcommand only by its exact name.
bool named_among(const CommandSpec& command, const std::vector<std::string>& words) {
  return std::find(words.begin(), words.end(), command.name) != words.end();
}

class Parser {
 public:
  // Only the commands named among the words are declared to the parser: one
  // not named cannot be chosen, and declaring all of them would be most of
  // the program's start-up.
  explicit Parser(const std::vector<std::string>& words) : root_(build_cli_command()) {
    app_.name(std::string(root_.name));
    app_.allow_extras();
    declare_help(app_, top_);
    version_ = app_.add_flag("-V,--version");
    declare_args(app_, root_.globals, top_);
    for (const auto& spec : root_.commands) {
      if (!named_among(spec, words)) continue;
      DeclaredCommand declared;
      declared.spec = &spec;
      declared.app = add_subcommand(spec.name);
      declare_help(*declared.app, declared);
      declare_args(*declared.app, spec.args, declared);
      commands_.push_back(std::move(declared));
    }
    help_app_ = add_subcommand("help");
    help_app_->set_help_flag();
    help_brief_ = help_app_->add_flag("-h");
    help_full_ = help_app_->add_flag("--help");
    help_topic_ = help_app_->add_option("command")->expected(1);
    app_.require_subcommand(0, 1);
  }

  ParseOutcome parse(const std::vector<std::string>& words) {
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
      app_.parse(reversed);
    } catch (const CLI::ParseError& error) {
      return parser_failure(words, error);
    }
    return interpret();
  }

 private:
  CLI::App* add_subcommand(std::string_view name) {
    CLI::App* sub = app_.add_subcommand(std::string(name));
    // Global options after the subcommand name reach the root's options;
    // anything unknown is gathered and reported by interpret().
    sub->fallthrough();
    sub->allow_extras();
    return sub;
  }

  void declare_args(CLI::App& app, const std::vector<ArgSpec>& args, DeclaredCommand& declared) {
    for (const auto& arg : args) declared.args.push_back({&arg, declare(app, arg)});
  }

  const DeclaredCommand* selected() const {
    for (const auto& declared : commands_) {
      if (declared.app->parsed()) return &declared;
    }
    return nullptr;
  }

  ParseExit parser_failure(const std::vector<std::string>& args, const CLI::ParseError& error) {
    const DeclaredCommand* chosen = selected();
    const CommandSpec* spec = chosen ? chosen->spec : nullptr;
    // The one failure the parser detects by itself: an option that needs a
    // value was the last word.
    const ArgSpec* arg = chosen ? option_named(*chosen, args.back()) : nullptr;
    if (arg == nullptr) arg = option_named(top_, args.back());
    if (arg != nullptr) {
      return usage_error(spec, "a value is required for '" + describe_arg(*arg) + "' but none was supplied");
    }
    return usage_error(spec, error.what());
  }

  ParseOutcome interpret() {
    const DeclaredCommand* chosen = selected();
    const CommandSpec* spec = chosen ? chosen->spec : nullptr;
    if (top_.brief_help->count() > 0 || top_.full_help->count() > 0) {
      return help_screen(nullptr, top_.full_help->count() > 0 ? HelpLength::full : HelpLength::brief);
    }
    if (help_app_->parsed()) return help_command();
    if (chosen != nullptr && (chosen->brief_help->count() > 0 || chosen->full_help->count() > 0)) {
      return help_screen(spec, chosen->full_help->count() > 0 ? HelpLength::full : HelpLength::brief);
    }
    if (version_->count() > 0) return ParseExit{0, render_version(root_), ""};

    std::vector<std::string> extras = app_.remaining();
    if (chosen != nullptr) {
      auto own = chosen->app->remaining();
      extras.insert(extras.end(), own.begin(), own.end());
    }
    // The parser keeps the "--" that ends the options among the leftovers.
    std::erase(extras, "--");
    if (chosen == nullptr) {
      if (!extras.empty() && !extras.front().starts_with('-')) {
        return usage_error(nullptr, "the subcommand '" + extras.front() + "' wasn't recognized");
      }
      if (extras.empty()) return usage_error(nullptr, "a subcommand is required but one was not provided");
    }
    if (!extras.empty()) return usage_error(spec, "unexpected argument '" + extras.front() + "' found");

    Matches matches;
    if (auto status = collect(top_, matches.root); !status) return usage_error(spec, status.error());
    matches.subcommand = std::string(spec->name);
    if (auto status = collect(*chosen, matches.command); !status) return usage_error(spec, status.error());
    auto cli = cli_from_matches(matches);
    if (!cli) return usage_error(spec, cli.error());
    return std::move(cli).value();
  }

  ParseOutcome help_command() {
    if (help_brief_->count() > 0 || help_full_->count() > 0) return ParseExit{0, render_help_command_help(root_), ""};
    auto extras = app_.remaining();
    if (!extras.empty()) return usage_error(nullptr, "unexpected argument '" + extras.front() + "' found");
    if (help_topic_->count() == 0) return help_screen(nullptr, HelpLength::full);
    const std::string& topic = help_topic_->results().front();
    if (topic == "help") return ParseExit{0, render_help_command_help(root_), ""};
    const CommandSpec* spec = find_command(root_, topic);
    if (spec == nullptr) return usage_error(nullptr, "the subcommand '" + topic + "' wasn't recognized");
    return help_screen(spec, HelpLength::full);
  }

  const RootSpec& root_;
  CLI::App app_;
  DeclaredCommand top_;
  CLI::Option* version_ = nullptr;
  std::vector<DeclaredCommand> commands_;
  CLI::App* help_app_ = nullptr;
  CLI::Option* help_brief_ = nullptr;
  CLI::Option* help_full_ = nullptr;
  CLI::Option* help_topic_ = nullptr;
};

}  // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& args) {
  const RootSpec& root = build_cli_command();
  if (args.empty()) return ParseExit{kUsageExit, "", render_help(root, nullptr, HelpLength::brief)};
  auto words = normalise_words(root, args);
  if (!words) return usage_error(nullptr, words.error());
  Parser parser(*words);
  return parser.parse(*words);
}

}  // namespace tovra::cli
