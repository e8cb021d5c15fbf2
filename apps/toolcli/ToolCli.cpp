/*
 * Wraps CLI11 so that the tools report bad command lines alike. Parse looks for unknown options
 * itself, then lets CLI11 do the work and passes its errors through Describe, which rearranges the
 * library's English messages. That depends on their wording: a message without the expected marks
 * is passed on unchanged.
 */
#include "toolcli/ToolCli.h"

#include <iostream>

namespace ostrin::toolcli {

std::string Describe(const CLI::ParseError& error) {
    const std::string message = error.what();
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        // "--out is required", or "--out: ..." for some forms.
        const auto end = message.find(" is required");
        if (end != std::string::npos && message.find(':') == std::string::npos) {
            return message.substr(0, end) + ": is required";
        }
        return message;
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error)) {
        // "Could not convert: --res-code = x"
        const auto colon = message.find(": ");
        const auto equals = message.find(" = ");
        if (colon != std::string::npos && equals != std::string::npos && equals > colon) {
            // In the example the colon is at 17 and the equals mark at 29, so 10 characters from
            // 19 give --res-code and the rest from 32 gives x: --res-code: "x" is not a valid
            // value.
            return message.substr(colon + 2, equals - colon - 2) + ": \"" + message.substr(equals + 3) + "\" is not a valid value";
        }
        return message;
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        const auto colon = message.find(": ");
        const std::string rest = colon == std::string::npos ? message : message.substr(colon + 2);
        return rest + ": unknown option or argument (see --help)";
    }
    return message;
}

std::optional<int> Parse(CLI::App& app, int argc, char** argv, std::string_view tool) {
    // An unknown option is the first thing said, before any option found missing.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        // Passes over plain words, a lone dash and negative numbers such as -5, which are values
        // and not option names.
        if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) continue;
        // Cuts "--wait=5" to "--wait"; without an equals sign the whole argument is the name.
        const std::string name(arg.substr(0, arg.find('=')));
        if (!app.get_option_no_throw(name)) {
            std::cerr << tool << ": " << name << ": unknown option (see --help)\n";
            return 2;
        }
    }
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::Success& e) {
        // CLI11 derives Success from ParseError, so this handler must stand before the next one,
        // or --help would be reported as an error.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << tool << ": " << Describe(e) << "\n";
        return 2;
    }
}

void Fail(const std::string& subject, const std::string& reason) { throw std::runtime_error(subject + ": " + reason); }

int Report(std::string_view tool, const std::exception& error) {
    std::cerr << tool << ": " << error.what() << "\n";
    // Differs from the 2 of a usage error, so scripts can tell the two apart.
    return 1;
}

}  // namespace ostrin::toolcli
