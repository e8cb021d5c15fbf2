#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine {

// A named code page ("utf-8", "gbk", any name iconv knows) that decodes bytes into
// UTF-8 text. Throws std::runtime_error for a name the platform lacks and for bytes
// that are not valid text of the code page.
class CodePage {
public:
    explicit CodePage(std::string_view name);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    const std::string& name() const { return name_; }
    std::string ToUtf8(std::span<const std::uint8_t> bytes);

private:
    std::string name_;
    void* converter_;
};

}  // namespace engine
