#include "outbox_folder.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "config.hpp"

namespace reader {

namespace {

bool endsWithEml(const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".eml") == 0; }

std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? buffer : "";
}

std::string collateKey(const std::string& path) {
  gchar* key = g_utf8_collate_key_for_filename(path.c_str(), -1);
  std::string out = key;
  g_free(key);
  return out;
}

}  // namespace

std::string absolutePath(const std::string& path, const std::string& base) {
  if (path.empty() || path.front() == '/') return path;
  std::string from = base;
  if (from.empty()) {
    std::error_code error;
    from = std::filesystem::current_path(error).string();
  }
  return from + (from.empty() || from.back() != '/' ? "/" : "") + path;
}

std::string outboxFolder(const std::string& configFile) {
  return absolutePath(relay::loadConfig(configFile).outboxDir);
}

std::string refusalOf(const std::string& path, const std::string& folder) {
  if (relay::isOutboxMail(path, folder)) return "";
  // The check above decides; this only finds the words for why.
  std::string reason;
  std::string target = resolved(path);
  struct stat info {};
  if (target.empty() || stat(target.c_str(), &info) != 0)
    reason = "找不到这个文件";
  else if (!S_ISREG(info.st_mode) || !endsWithEml(target))
    reason = "它不是 .eml 邮件文件";
  else
    reason = "它不在发件箱文件夹里";
  return "无法打开 " + path + "：" + reason + "。\nDuskvaneOS 邮件只打开发件箱文件夹 " + folder + " 里的 .eml 邮件。";
}

OpenedMail openOutboxMail(const std::string& path, const std::string& folder) {
  if (std::string refusal = refusalOf(path, folder); !refusal.empty()) return {std::nullopt, refusal};
  try {
    return {relay::readMailFile(path), ""};
  } catch (const std::exception& error) {
    return {std::nullopt, "无法读取这封邮件（" + path + "）：" + error.what()};
  }
}

std::vector<OutboxEntry> listOutbox(const std::string& folder) {
  struct Listed {
    OutboxEntry entry;
    std::string nameKey;  // "…-10.eml" after "…-9.eml"
  };
  std::vector<Listed> listed;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    std::string path = item.path().string();
    // Whatever the reader would refuse to open is not listed either.
    if (!endsWithEml(path) || !relay::isOutboxMail(path, folder)) continue;
    OutboxEntry entry{path, openOutboxMail(path, folder)};
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) entry.modified = info.st_mtime;
    listed.push_back({std::move(entry), collateKey(item.path().filename().string())});
  }
  auto dateOf = [](const Listed& l) { return l.entry.opened.mail ? l.entry.opened.mail->date : 0; };
  std::sort(listed.begin(), listed.end(), [&](const Listed& a, const Listed& b) {
    if (dateOf(a) != dateOf(b)) return dateOf(a) > dateOf(b);
    if (a.entry.modified != b.entry.modified) return a.entry.modified > b.entry.modified;
    return a.nameKey > b.nameKey;
  });
  std::vector<OutboxEntry> entries;
  entries.reserve(listed.size());
  for (Listed& l : listed) entries.push_back(std::move(l.entry));
  return entries;
}

}  // namespace reader
