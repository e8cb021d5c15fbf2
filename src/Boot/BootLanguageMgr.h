#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Boot/BootTextTable.h"
#include "Boot/LanguageType.h"

namespace Ostrin::RunTime::Boot {

// The boot texts in the player's language, loaded from the built-in text file of the
// language stored under "Language". Until a file has been loaded, and after Release,
// every lookup answers the miss text "ErrorLocalKey_<key>"; a lookup never fails.
// Main thread only.
class BootLanguageMgr {
public:
    static BootLanguageMgr& Instance();

    // The language read by the last Initialization, also a number that names none.
    static inline LanguageType curLangType = LanguageType::CHS;
    static inline const std::string languageKey = "Language";
    // Project folder the build tools write the text files to; not read at run time.
    static const std::string OUTPUT_DIR_BOOT;

    // Reads the stored language and loads its text file; a missing file keeps the table.
    void Initialization();
    std::string Get(std::int32_t key) const;
    // The key's text as a composite format of the arguments ("{0}", "{1,-4}", "{{").
    std::string GetFormat(std::int32_t key, const std::vector<std::string>& args) const;
    void Release();

    // "localization_chs.txt"; a number that names no language gives "localization_3.txt".
    static std::string LocalizeFileName(LanguageType language);

private:
    BootLanguageMgr() = default;
    static std::string MissText(std::int32_t key);

    static constexpr std::string_view dir = "languageTrans";
    static inline BootTextTable m_bootTrans;
};

}  // namespace Ostrin::RunTime::Boot
