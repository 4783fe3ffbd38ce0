/*
 * Composes the address the window opens, throwing before that if a required asset or the "main"
 * record is absent.
 */
#include "app_context.hpp"

#include <stdexcept>

namespace duskvane {

std::string pageIn(Language language, const std::string& page) {
  if (language == Language::simplifiedChinese) return page;
  std::string edition = std::string(languageTag(language)) + "/" + page;
  // The table's keys start with a slash and the result does not, as buildAppContext adds one:
  // English gives "en/index.html" only if "/en/index.html" exists.
  return findAsset("/" + edition) ? edition : page;
}

AppContext buildAppContext(Language language) {
  AppContext context;
  context.config = &appConfig();
  context.assets = embeddedAssets();
  for (const char* key : kRequiredAssetKeys)
    if (!findAsset(key)) throw std::runtime_error(std::string("asset ") + key + " is missing from the table");
  const WindowRecord* main = findWindow(*context.config, "main");
  if (!main) throw std::runtime_error("no record for the window \"main\"");
  context.startAddress = std::string(kPageScheme) + "://" + kPageHost + "/" + pageIn(language, main->page);
  return context;
}

}  // namespace duskvane
