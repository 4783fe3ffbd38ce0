// A scratch home with an outbox, and the reader program run in it as a player would.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace reader_test {

// The reader's own words in this process, read through tr() by the tests that call the
// reader's code, are the game's Simplified Chinese whatever the developer's locale: set
// before main, so before the first tr() chooses the language.
inline const bool kSimplifiedInThisProcess = [] {
  g_setenv("LANGUAGE", "zh_CN", TRUE);
  g_setenv("LC_ALL", "zh_CN.UTF-8", TRUE);
  return true;
}();

struct Finished {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* made = g_dir_make_tmp("duskvane-mail-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    home = made;
    g_free(made);
    outbox = home + "/state/duskvaneos-relay/outbox";
    std::filesystem::create_directories(outbox);
    // Nothing of the player's own: their home, state, settings and the relay's variables.
    env = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", home},
        {"XDG_STATE_HOME", home + "/state"},
        {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_DATA_HOME", home + "/data"},
        {"XDG_CACHE_HOME", home + "/cache"},
        // The game's own language, in a locale this system may well not have generated.
        {"LANG", "zh_CN.UTF-8"},
        // China Standard Time without the tz database: UTC+8.
        {"TZ", "CST-8"},
    };
  }
  void TearDown() override { std::filesystem::remove_all(home); }

  static void write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // The reader with `args`, without a display: --print needs none.
  Finished run(const std::vector<std::string>& args, const std::string& cwd = "") const {
    std::vector<std::string> argv = {READER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envList;
    for (const auto& [key, value] : env) envList.push_back(key + "=" + value);
    auto pointers = [](std::vector<std::string>& list) {
      std::vector<char*> out;
      for (auto& item : list) out.push_back(item.data());
      out.push_back(nullptr);
      return out;
    };
    std::vector<char*> argvPointers = pointers(argv), envPointers = pointers(envList);
    gchar *out = nullptr, *err = nullptr;
    gint wait = 0;
    GError* error = nullptr;
    Finished result;
    if (!g_spawn_sync(cwd.empty() ? nullptr : cwd.c_str(), argvPointers.data(), envPointers.data(), G_SPAWN_DEFAULT,
                      nullptr, nullptr, &out, &err, &wait, &error)) {
      ADD_FAILURE() << "cannot run the reader: " << error->message;
      g_error_free(error);
      return result;
    }
    result.out = out;
    result.err = err;
    g_free(out);
    g_free(err);
    if (WIFEXITED(wait)) result.status = WEXITSTATUS(wait);
    return result;
  }

  std::string home, outbox;
  std::map<std::string, std::string> env;
};

}  // namespace reader_test
