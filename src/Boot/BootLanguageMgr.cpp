/*
 * Loads the boot texts of the stored language and answers lookups by key. Language and table are
 * static, so one Initialization serves every caller, and lookups before it get the miss text. A
 * process reset empties the table and sets the language back to CHS.
 */
#include "Boot/BootLanguageMgr.h"

#include "engine/app/PlayerPrefs.h"
#include "engine/app/Resources.h"
#include "engine/text/CompositeFormat.h"
#include "engine/core/ProcessState.h"

namespace Ostrin::RunTime::Boot {

const std::string BootLanguageMgr::OUTPUT_DIR_BOOT = "Assets/Resources/" + std::string(dir) + "/";

BootLanguageMgr& BootLanguageMgr::Instance() {
    static BootLanguageMgr instance;
    static const bool registered = (engine::RegisterProcessReset([] {
                                        instance.Release();
                                        curLangType = LanguageType::CHS;
                                    }),
                                    true);
    (void)registered;
    return instance;
}

std::string BootLanguageMgr::LocalizeFileName(LanguageType language) {
    std::string name;
    switch (language) {
        case LanguageType::CHS: name = "chs"; break;
        case LanguageType::CHT: name = "cht"; break;
        case LanguageType::EN: name = "en"; break;
        default: name = std::to_string(static_cast<std::int32_t>(language)); break;
    }
    return "localization_" + name + ".txt";
}

void BootLanguageMgr::Initialization() {
    // 0 is used when nothing is stored. The number is not checked: a stored 7 is kept as it is and
    // leads to "localization_7.txt".
    curLangType = static_cast<LanguageType>(engine::PlayerPrefs::GetInt(languageKey, 0));
    const std::string fileName = LocalizeFileName(curLangType);
    // The resource is addressed without its extension: "localization_en.txt" becomes
    // "languageTrans/localization_en".
    const std::string resource = std::string(dir) + "/" + fileName.substr(0, fileName.rfind('.'));
    auto bytes = engine::Resources::LoadBytes(resource);
    if (!bytes) return;
    // The bytes are moved because Parse unescapes them in place and keeps them as the text buffer.
    m_bootTrans = BootTextTable::Parse(std::move(*bytes));
}

std::string BootLanguageMgr::MissText(std::int32_t key) { return "ErrorLocalKey_" + std::to_string(key); }

std::string BootLanguageMgr::Get(std::int32_t key) const {
    auto text = m_bootTrans.Find(key);
    // Copied, since the view points into the table's buffer and would dangle after Release or
    // another Initialization.
    return text ? std::string(*text) : MissText(key);
}

std::string BootLanguageMgr::GetFormat(std::int32_t key, const std::vector<std::string>& args) const {
    auto text = m_bootTrans.Find(key);
    return text ? engine::FormatComposite(*text, args) : MissText(key);
}

void BootLanguageMgr::Release() { m_bootTrans = BootTextTable(); }

}  // namespace Ostrin::RunTime::Boot
