// duskvaneos-mail: reads the mails the relay leaves in its outbox, in a window or (--print)
// on the terminal. Every click on a mail notification starts it; one window serves them all.
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "core/native_texts.hpp"
#include "mail_fields.hpp"
#include "outbox_folder.hpp"
#include "reader_window.hpp"

namespace {

using duskvane::format;
using duskvane::tr;

const char kApplicationId[] = "com.duskvaneos.mail";
// Filled in by the invoking process before its command line goes to the running window, so
// each invocation's own settings and current folder count.
const char kFolderKey[] = "outbox-folder";
const char kMailKey[] = "mail-path";

// The game's pixel font at its own size, where each glyph is drawn as designed; CJK fonts a
// desktop is likely to have follow for whatever it lacks.
const char kStyle[] = R"(
.mail-reader {
  font-family: "Unifont", "Noto Sans Mono CJK SC", "Noto Sans CJK SC", "WenQuanYi Zen Hei Mono",
               "WenQuanYi Micro Hei Mono", "AR PL UMing CN", monospace;
  font-size: 16px;
}
)";

struct Reader {
  reader::ReaderWindow* window = nullptr;
};

std::string lookupPath(GVariantDict* options, const char* key) {
  gchar* value = nullptr;
  if (!g_variant_dict_lookup(options, key, "^ay", &value)) return "";
  std::string out = value;
  g_free(value);
  return out;
}

// In the invoking process: what needs no window, and the outbox resolved with this
// process's settings. -1 goes on to the window, in this process or the one already running.
gint handleLocalOptions(GApplication*, GVariantDict* options, gpointer) {
  if (g_variant_dict_contains(options, "version")) {
    std::printf("duskvaneos-mail %s\n", READER_VERSION);
    return 0;
  }
  gchar** files = nullptr;
  g_variant_dict_lookup(options, G_OPTION_REMAINING, "^aay", &files);
  const guint count = files ? g_strv_length(files) : 0;
  std::string mail = count ? files[0] : "";
  g_strfreev(files);
  if (count > 1) {
    g_printerr("duskvaneos-mail: %s\n", tr("一次只能打开一封邮件。"));
    return 2;
  }
  std::string folder;
  try {
    folder = reader::outboxFolder(lookupPath(options, "config"));
  } catch (const std::exception& error) {
    g_printerr("duskvaneos-mail: %s\n", format(tr("设置有误：%s"), error.what()).c_str());
    return 2;
  }

  if (g_variant_dict_contains(options, "print")) {
    if (mail.empty()) {
      g_printerr("duskvaneos-mail: %s\n", tr("--print 要指明一封邮件：duskvaneos-mail --print 邮件.eml"));
      return 2;
    }
    reader::OpenedMail opened = reader::openOutboxMail(mail, folder);
    if (!opened.mail) {
      g_printerr("duskvaneos-mail: %s\n", opened.error.c_str());
      return 1;
    }
    std::string text = reader::printedMail(*opened.mail);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  g_variant_dict_insert_value(options, kFolderKey, g_variant_new_bytestring(folder.c_str()));
  if (!mail.empty())
    g_variant_dict_insert_value(options, kMailKey, g_variant_new_bytestring(reader::absolutePath(mail).c_str()));
  return -1;
}

// The window for `folder`, made or moved there. True when it was made now.
bool windowFor(GApplication* application, Reader* reader, const std::string& folder) {
  if (!reader->window) {
    reader->window =
        new reader::ReaderWindow(GTK_APPLICATION(application), folder, [reader] { reader->window = nullptr; });
    return true;
  }
  if (reader->window->folder() != folder) reader->window->setFolder(folder);
  return false;
}

// Shows `mail` in the window: why not, or nothing.
std::string showMail(Reader* reader, const std::string& mail) {
  if (std::string refusal = reader::refusalOf(mail, reader->window->folder()); !refusal.empty()) {
    reader->window->showRefusal(refusal);
    return refusal;
  }
  return reader->window->selectMail(mail);
}

// In the running program, for its own command line and every later one.
gint commandLine(GApplication* application, GApplicationCommandLine* invocation, gpointer data) {
  auto* reader = static_cast<Reader*>(data);
  GVariantDict* options = g_application_command_line_get_options_dict(invocation);
  std::string folder = lookupPath(options, kFolderKey);
  std::string mail = lookupPath(options, kMailKey);
  if (folder.empty()) {
    g_application_command_line_printerr(invocation, "duskvaneos-mail: %s\n", tr("没有收到邮件文件夹。"));
    return 2;
  }
  const bool opened = windowFor(application, reader, folder);
  int status = 0;
  if (mail.empty()) {
    // Started from the menu: the newest mail, unless the open window already shows one.
    if (opened || !reader->window->showsMail()) reader->window->selectNewest();
  } else if (std::string error = showMail(reader, mail); !error.empty()) {
    g_application_command_line_printerr(invocation, "duskvaneos-mail: %s\n", error.c_str());
    status = 1;
  }
  gtk_window_present(reader->window->window());
  return status;
}

// A mail handed over the session bus ("Open", as a desktop asks any application), by a
// notice's click while the window is open: shown from the window's folder, under the same
// rules as one named on the command line.
void openFiles(GApplication* application, GFile** files, gint count, const gchar*, gpointer data) {
  auto* reader = static_cast<Reader*>(data);
  if (!reader->window) {
    try {
      windowFor(application, reader, reader::outboxFolder(""));
    } catch (const std::exception& error) {
      g_printerr("duskvaneos-mail: %s\n", format(tr("设置有误：%s"), error.what()).c_str());
      return;
    }
  }
  if (count > 0) {
    gchar* path = g_file_get_path(files[0]);
    std::string error;
    if (!path) {
      gchar* uri = g_file_get_uri(files[0]);
      error =
          format(tr("无法打开 %s：它不是这台电脑上的文件。"), reader::oneLine(uri, reader::kFieldCharacters).c_str());
      g_free(uri);
      reader->window->showRefusal(error);
    } else {
      error = showMail(reader, path);
      g_free(path);
    }
    if (!error.empty()) g_printerr("duskvaneos-mail: %s\n", error.c_str());
  }
  gtk_window_present(reader->window->window());
}

void startup(GApplication* application, gpointer data) {
  GtkCssProvider* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(style);
  // The game's icon, as the menu shows it, where the package installed it.
  gtk_window_set_default_icon_name(
      gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), "com.duskvaneos.app") ? "com.duskvaneos.app" : "mail-read");

  GSimpleAction* close = g_simple_action_new("close", nullptr);
  g_signal_connect(close, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                     if (auto* reader = static_cast<Reader*>(data); reader->window)
                       gtk_widget_destroy(GTK_WIDGET(reader->window->window()));
                   }),
                   data);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(close));
  g_object_unref(close);
  const gchar* keys[] = {"<Control>w", "<Control>q", nullptr};
  gtk_application_set_accels_for_action(GTK_APPLICATION(application), "app.close", keys);
  const gchar* openKeys[] = {"<Control>o", nullptr};
  gtk_application_set_accels_for_action(GTK_APPLICATION(application), "win.open-with-mail-program", openKeys);
}

}  // namespace

int main(int argc, char** argv) {
  // The player's locale or, where the system never generated it, C.UTF-8: the words are the
  // program's own whatever the locale (native_texts.hpp), but GLib prints them in the
  // locale's character set, and plain C would turn every Chinese character into "?".
  if (!std::setlocale(LC_ALL, "")) std::setlocale(LC_ALL, "C.UTF-8");
  gtk_disable_setlocale();
  g_set_prgname("duskvaneos-mail");
  g_set_application_name(reader::programTitle());
  Reader reader;
  GtkApplication* application =
      gtk_application_new(kApplicationId, GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_HANDLES_OPEN));
  GApplication* app = G_APPLICATION(application);
  const GOptionEntry options[] = {
      {"config", 0, 0, G_OPTION_ARG_FILENAME, nullptr, tr("读取邮件中继的这个 JSON 设置文件，找到同一个邮件文件夹"),
       "FILE"},
      {"print", 0, 0, G_OPTION_ARG_NONE, nullptr,
       tr("把邮件的发件人、收件人、日期、主题和正文打印到标准输出，不开窗口"), nullptr},
      {"version", 0, 0, G_OPTION_ARG_NONE, nullptr, tr("显示版本"), nullptr},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, nullptr, nullptr, nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  g_application_add_main_option_entries(app, options);
  g_application_set_option_context_parameter_string(app, tr("[邮件.eml]"));
  g_application_set_option_context_summary(app, tr("阅读 DuskvaneOS 寄给你的邮件：左边是收件箱，最新的在上面；"
                                                   "右边是选中的邮件。\n"
                                                   "指明一封邮件时就选中它，已经开着的窗口会换到这封邮件；"
                                                   "不指明时选中最新的一封。"));
  g_application_set_option_context_description(
      app, tr("只打开邮件文件夹里不超过 1 MB 的 .eml 邮件，其他文件一概不开。"
              "邮件文件夹就是邮件中继的发件箱文件夹：\n"
              "  --config 文件里的 outbox_dir 或 data_dir，\n"
              "  环境变量 DUSKVANE_RELAY_OUTBOX_DIR 或 DUSKVANE_RELAY_DATA_DIR，\n"
              "  否则是 $XDG_STATE_HOME/duskvaneos-relay/outbox（通常是 ~/.local/state/duskvaneos-relay/outbox）。\n\n"
              "例子：\n"
              "  duskvaneos-mail                        打开邮件窗口，选中最新的一封\n"
              "  duskvaneos-mail 邮件.eml               在窗口里打开这封邮件\n"
              "  duskvaneos-mail --print 邮件.eml       在终端里显示这封邮件"));
  g_signal_connect(app, "handle-local-options", G_CALLBACK(handleLocalOptions), nullptr);
  g_signal_connect(app, "command-line", G_CALLBACK(commandLine), &reader);
  g_signal_connect(app, "open", G_CALLBACK(openFiles), &reader);
  g_signal_connect(app, "startup", G_CALLBACK(startup), &reader);
  int status = g_application_run(app, argc, argv);
  g_object_unref(application);
  return status;
}
