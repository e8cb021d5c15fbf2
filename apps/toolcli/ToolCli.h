#pragma once
// The tools' command lines: CLI11, with every error in one form,
// "<tool>: <path or option>: <reason>", on standard error.
//
//   CLI::App app{"..."};
//   ... add options ...
//   if (auto exit = ostrin::toolcli::Parse(app, argc, argv, "ostrin-pack")) return *exit;
//   try { ... Fail(path, "cannot be read"); ... } catch (const std::exception& e) { return Report("ostrin-pack", e); }
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace ostrin::toolcli {

// Throws std::runtime_error "<subject>: <reason>": a failure about one path or option.
[[noreturn]] void Fail(const std::string& subject, const std::string& reason);

// Parses the command line. Empty when the tool goes on; otherwise the exit code: 0 after
// --help, 2 after an error (an unknown option among them), printed in the tools' form.
std::optional<int> Parse(CLI::App& app, int argc, char** argv, std::string_view tool);

// The message of a parse error in the form "<option>: <reason>".
std::string Describe(const CLI::ParseError& error);

// Prints "<tool>: <what>" on standard error and answers the exit code 1.
int Report(std::string_view tool, const std::exception& error);

}  // namespace ostrin::toolcli
