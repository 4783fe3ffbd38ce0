#include "reader_window.hpp"

#include <climits>
#include <cstdlib>

#include "mail_fields.hpp"
#include "mail_text_view.hpp"

namespace reader {

namespace {

const char kMailType[] = "message/rfc822";

std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? buffer : path;
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The desktop's program for mails, if one is set up. This reader is not counted: handing a
// mail from it to itself would only show the same mail again.
GAppInfo* defaultMailProgram() {
  GAppInfo* program = g_app_info_get_default_for_type(kMailType, FALSE);
  if (program && g_strcmp0(g_app_info_get_id(program), "com.duskvaneos.mail.desktop") == 0) g_clear_object(&program);
  return program;
}

GtkWidget* label(const std::string& text, float xalign) {
  GtkWidget* widget = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(widget), xalign);
  return widget;
}

void setBold(GtkWidget* widget) {
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  gtk_label_set_attributes(GTK_LABEL(widget), attributes);
  pango_attr_list_unref(attributes);
}

// `child` in a pane that fills the height left and scrolls up and down, never sideways.
GtkWidget* scrollingDown(GtkWidget* child) {
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand(scroll, TRUE);
  gtk_container_add(GTK_CONTAINER(scroll), child);
  return scroll;
}

void addClass(GtkWidget* widget, const char* name) {
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

GtkWidget* listRow(const OutboxEntry& entry) {
  const bool readable = entry.opened.mail.has_value();
  GtkWidget* subject = label(readable ? subjectText(*entry.opened.mail) : "（无法读取的邮件）", 0);
  gtk_label_set_ellipsize(GTK_LABEL(subject), PANGO_ELLIPSIZE_END);
  setBold(subject);
  GtkWidget* date = label(readable ? localDateText(entry.opened.mail->date) : baseName(entry.path), 0);
  gtk_label_set_ellipsize(GTK_LABEL(date), PANGO_ELLIPSIZE_END);
  addClass(date, "dim-label");

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_margin_start(box, 12);
  gtk_widget_set_margin_end(box, 12);
  gtk_widget_set_margin_top(box, 8);
  gtk_widget_set_margin_bottom(box, 8);
  gtk_container_add(GTK_CONTAINER(box), subject);
  gtk_container_add(GTK_CONTAINER(box), date);
  GtkWidget* row = gtk_list_box_row_new();
  gtk_container_add(GTK_CONTAINER(row), box);
  gtk_widget_set_tooltip_text(row, readable ? subjectText(*entry.opened.mail).c_str() : entry.opened.error.c_str());
  gtk_widget_show_all(row);
  return row;
}

}  // namespace

ReaderWindow::ReaderWindow(GtkApplication* application, std::string folder, std::function<void()> onClosed)
    : folder_(std::move(folder)), onClosed_(std::move(onClosed)) {
  buildWidgets(application);
  watchFolder();
  refresh();
}

ReaderWindow::~ReaderWindow() {
  if (refreshSource_) g_source_remove(refreshSource_);
  if (monitor_) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }
}

void ReaderWindow::buildWidgets(GtkApplication* application) {
  window_ = gtk_application_window_new(application);
  addClass(window_, "mail-reader");
  gtk_window_set_title(GTK_WINDOW(window_), kProgramTitle);
  gtk_window_set_default_size(GTK_WINDOW(window_), 980, 640);
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);

  // Errors across the top: a refused file, an unreadable mail, a program that failed to start.
  errorBar_ = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(errorBar_), GTK_MESSAGE_ERROR);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(errorBar_), TRUE);
  g_signal_connect(errorBar_, "response", G_CALLBACK(gtk_widget_hide), nullptr);
  errorLabel_ = label("", 0);
  gtk_label_set_line_wrap(GTK_LABEL(errorLabel_), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(errorLabel_), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_selectable(GTK_LABEL(errorLabel_), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(errorBar_))), errorLabel_);
  gtk_widget_set_no_show_all(errorBar_, TRUE);
  gtk_widget_show(errorLabel_);

  // Left: the outbox.
  GtkWidget* heading = label("发件箱", 0);
  setBold(heading);
  gtk_widget_set_margin_start(heading, 12);
  gtk_widget_set_margin_top(heading, 10);
  gtk_widget_set_margin_bottom(heading, 8);
  list_ = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list_), GTK_SELECTION_SINGLE);
  GtkWidget* empty = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_set_valign(empty, GTK_ALIGN_CENTER);
  for (const char* line : {"发件箱里还没有邮件。", "邮件中继写下的邮件会出现在这里。"}) {
    GtkWidget* text = label(line, 0.5);
    addClass(text, "dim-label");
    gtk_container_add(GTK_CONTAINER(empty), text);
  }
  gtk_widget_show_all(empty);
  gtk_list_box_set_placeholder(GTK_LIST_BOX(list_), empty);
  g_signal_connect(list_, "row-selected", G_CALLBACK(onRowSelected), this);
  GtkWidget* listScroll = scrollingDown(list_);
  GtkWidget* left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(left), heading);
  gtk_container_add(GTK_CONTAINER(left), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
  gtk_container_add(GTK_CONTAINER(left), listScroll);

  // Right: the selected mail, its fields over its text.
  GtkWidget* fields = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(fields), 6);
  gtk_grid_set_column_spacing(GTK_GRID(fields), 12);
  gtk_widget_set_margin_start(fields, 16);
  gtk_widget_set_margin_end(fields, 16);
  gtk_widget_set_margin_top(fields, 14);
  gtk_widget_set_margin_bottom(fields, 14);
  int row = 0;
  for (const char* name : {"发件人", "收件人", "日期", "主题"}) {
    GtkWidget* caption = label(std::string(name) + "：", 1);
    addClass(caption, "dim-label");
    gtk_widget_set_valign(caption, GTK_ALIGN_START);
    GtkWidget* value = label("", 0);
    gtk_label_set_line_wrap(GTK_LABEL(value), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(value), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_selectable(GTK_LABEL(value), TRUE);
    gtk_widget_set_hexpand(value, TRUE);
    if (row == 3) setBold(value);
    gtk_grid_attach(GTK_GRID(fields), caption, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(fields), value, 1, row, 1, 1);
    fieldValues_.push_back(value);
    ++row;
  }
  text_ = newMailTextView();
  GtkWidget* textScroll = scrollingDown(text_);
  GtkWidget* mail = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(mail), fields);
  gtk_container_add(GTK_CONTAINER(mail), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
  gtk_container_add(GTK_CONTAINER(mail), textScroll);

  GtkWidget* nothing = label("在左边选一封邮件来阅读。", 0.5);
  addClass(nothing, "dim-label");
  pages_ = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(pages_), nothing, "empty");
  gtk_stack_add_named(GTK_STACK(pages_), mail, "mail");

  GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_paned_pack1(GTK_PANED(paned), left, FALSE, FALSE);
  gtk_paned_pack2(GTK_PANED(paned), pages_, TRUE, FALSE);
  gtk_paned_set_position(GTK_PANED(paned), 300);
  gtk_widget_set_vexpand(paned, TRUE);

  // Bottom: where the mails come from, and the ways out to the desktop's own programs.
  folderLabel_ = label("", 0);
  gtk_label_set_ellipsize(GTK_LABEL(folderLabel_), PANGO_ELLIPSIZE_MIDDLE);
  gtk_widget_set_hexpand(folderLabel_, TRUE);
  addClass(folderLabel_, "dim-label");
  GtkWidget* folderButton = gtk_button_new_with_label("打开发件箱文件夹");
  gtk_widget_set_tooltip_text(folderButton, "在文件管理器里打开发件箱文件夹");
  g_signal_connect_swapped(folderButton, "clicked", G_CALLBACK(+[](ReaderWindow* self) { self->openFolder(); }), this);
  // An action, so the button and its key (Ctrl+O) are enabled together.
  openWithAction_ = g_simple_action_new("open-with-mail-program", nullptr);
  g_signal_connect_swapped(openWithAction_, "activate",
                           G_CALLBACK(+[](ReaderWindow* self) { self->openWithMailProgram(); }), this);
  g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(openWithAction_));
  g_object_unref(openWithAction_);
  openWithButton_ = gtk_button_new_with_label("用邮件程序打开");
  gtk_actionable_set_action_name(GTK_ACTIONABLE(openWithButton_), "win.open-with-mail-program");
  GtkWidget* bar = gtk_action_bar_new();
  gtk_action_bar_pack_start(GTK_ACTION_BAR(bar), folderLabel_);
  gtk_action_bar_pack_end(GTK_ACTION_BAR(bar), openWithButton_);
  gtk_action_bar_pack_end(GTK_ACTION_BAR(bar), folderButton);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(content), errorBar_);
  gtk_container_add(GTK_CONTAINER(content), paned);
  gtk_container_add(GTK_CONTAINER(content), bar);
  gtk_container_add(GTK_CONTAINER(window_), content);
  gtk_widget_show_all(content);
  gtk_label_set_text(GTK_LABEL(folderLabel_), ("发件箱：" + folder_).c_str());
  gtk_stack_set_visible_child_name(GTK_STACK(pages_), "empty");
  updateOpenWithButton();
}

void ReaderWindow::watchFolder() {
  if (monitor_) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_clear_object(&monitor_);
  }
  GFile* file = g_file_new_for_path(folder_.c_str());
  GError* error = nullptr;
  // Watched even before the relay has made it: the monitor notices the folder appear.
  monitor_ = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
  g_object_unref(file);
  if (!monitor_) {
    g_printerr("duskvaneos-mail: 无法监视发件箱文件夹 %s：%s\n", folder_.c_str(), error->message);
    g_error_free(error);
    return;
  }
  g_signal_connect(monitor_, "changed", G_CALLBACK(onFolderChanged), this);
}

void ReaderWindow::setFolder(const std::string& folder) {
  folder_ = folder;
  gtk_label_set_text(GTK_LABEL(folderLabel_), ("发件箱：" + folder_).c_str());
  shownPath_.clear();
  watchFolder();
  refresh();
}

void ReaderWindow::refresh() {
  entries_ = listOutbox(folder_);
  filling_ = true;
  GList* children = gtk_container_get_children(GTK_CONTAINER(list_));
  for (GList* child = children; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(children);
  const OutboxEntry* shown = nullptr;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    GtkWidget* row = listRow(entries_[i]);
    gtk_container_add(GTK_CONTAINER(list_), row);
    if (!shownPath_.empty() && entries_[i].path == shownPath_) {
      gtk_list_box_select_row(GTK_LIST_BOX(list_), GTK_LIST_BOX_ROW(row));
      shown = &entries_[i];
    }
  }
  if (!shown) gtk_list_box_unselect_all(GTK_LIST_BOX(list_));
  filling_ = false;
  // The shown mail stays as it is unless the file was written again or has gone.
  if (!shown && !shownPath_.empty())
    showEntry(nullptr);
  else if (shown && shown->modified != shownModified_)
    showEntry(shown);
}

void ReaderWindow::scheduleRefresh() {
  // A burst of events (a file written, then renamed into place) is read once.
  if (refreshSource_) return;
  refreshSource_ = g_timeout_add(
      150,
      +[](gpointer data) {
        auto* self = static_cast<ReaderWindow*>(data);
        self->refreshSource_ = 0;
        self->refresh();
        return G_SOURCE_REMOVE;
      },
      this);
}

std::string ReaderWindow::selectMail(const std::string& path) {
  if (refreshSource_) {
    g_source_remove(refreshSource_);
    refreshSource_ = 0;
  }
  shownPath_.clear();
  refresh();
  const std::string wanted = resolved(path);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (resolved(entries_[i].path) != wanted) continue;
    // Selecting the row shows the mail.
    gtk_list_box_select_row(GTK_LIST_BOX(list_), gtk_list_box_get_row_at_index(GTK_LIST_BOX(list_), int(i)));
    return entries_[i].opened.error;
  }
  std::string refusal = refusalOf(path, folder_);
  if (refusal.empty()) refusal = "邮件 " + path + " 已经不在发件箱文件夹 " + folder_ + " 里了。";
  showRefusal(refusal);
  return refusal;
}

void ReaderWindow::showRefusal(const std::string& message) {
  filling_ = true;
  gtk_list_box_unselect_all(GTK_LIST_BOX(list_));
  filling_ = false;
  showEntry(nullptr);
  showError(message);
}

void ReaderWindow::showEntry(const OutboxEntry* entry) {
  gtk_widget_hide(errorBar_);
  shownPath_ = entry ? entry->path : "";
  shownModified_ = entry ? entry->modified : 0;
  const relay::MailFile* mail = entry && entry->opened.mail ? &*entry->opened.mail : nullptr;
  gtk_window_set_title(GTK_WINDOW(window_), windowTitle(mail).c_str());
  if (mail) {
    std::vector<MailField> fields = mailFields(*mail);
    for (std::size_t i = 0; i < fields.size() && i < fieldValues_.size(); ++i)
      gtk_label_set_text(GTK_LABEL(fieldValues_[i]), fields[i].value.c_str());
    setMailText(GTK_TEXT_VIEW(text_), mail->text);
    gtk_stack_set_visible_child_name(GTK_STACK(pages_), "mail");
  } else {
    gtk_stack_set_visible_child_name(GTK_STACK(pages_), "empty");
    if (entry) showError(entry->opened.error);
  }
  updateOpenWithButton();
}

void ReaderWindow::showError(const std::string& message) {
  gtk_label_set_text(GTK_LABEL(errorLabel_), message.c_str());
  gtk_widget_show(errorBar_);
}

void ReaderWindow::updateOpenWithButton() {
  GAppInfo* program = defaultMailProgram();
  g_simple_action_set_enabled(openWithAction_, program && !shownPath_.empty());
  std::string tip = program ? "用" + std::string(g_app_info_get_display_name(program)) + "打开这封邮件"
                            : "没有设置邮件程序：桌面上没有打开邮件（message/rfc822）的默认程序。";
  gtk_widget_set_tooltip_text(openWithButton_, tip.c_str());
  if (program) g_object_unref(program);
}

void ReaderWindow::openWithMailProgram() {
  GAppInfo* program = defaultMailProgram();
  if (!program || shownPath_.empty()) {
    updateOpenWithButton();
    if (program) g_object_unref(program);
    return;
  }
  GFile* file = g_file_new_for_path(shownPath_.c_str());
  GList* files = g_list_append(nullptr, file);
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gtk_widget_get_display(window_));
  GError* error = nullptr;
  if (!g_app_info_launch(program, files, G_APP_LAUNCH_CONTEXT(context), &error)) {
    showError(std::string("无法用") + g_app_info_get_display_name(program) + "打开这封邮件：" + error->message);
    g_error_free(error);
  }
  g_object_unref(context);
  g_list_free(files);
  g_object_unref(file);
  g_object_unref(program);
}

void ReaderWindow::openFolder() {
  if (!g_file_test(folder_.c_str(), G_FILE_TEST_IS_DIR)) {
    showError("发件箱文件夹 " + folder_ + " 还不存在：邮件中继还没有写过邮件。");
    return;
  }
  gchar* uri = g_filename_to_uri(folder_.c_str(), nullptr, nullptr);
  GError* error = nullptr;
  if (!uri || !gtk_show_uri_on_window(GTK_WINDOW(window_), uri, GDK_CURRENT_TIME, &error)) {
    showError("无法打开发件箱文件夹 " + folder_ + "：" + (error ? error->message : "路径无效"));
    g_clear_error(&error);
  }
  g_free(uri);
}

void ReaderWindow::onRowSelected(GtkListBox*, GtkListBoxRow* row, gpointer data) {
  auto* self = static_cast<ReaderWindow*>(data);
  if (self->filling_) return;
  int index = row ? gtk_list_box_row_get_index(row) : -1;
  self->showEntry(index >= 0 && index < int(self->entries_.size()) ? &self->entries_[index] : nullptr);
}

void ReaderWindow::onFolderChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
  static_cast<ReaderWindow*>(data)->scheduleRefresh();
}

void ReaderWindow::onDestroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<ReaderWindow*>(data);
  if (self->onClosed_) self->onClosed_();
  delete self;
}

}  // namespace reader
