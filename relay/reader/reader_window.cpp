/*
 * Shows the mail folder as a list beside the selected mail and keeps both in step with the disk.
 * Monitor events collect names in pending_, a short timer passes them to index_, and the row
 * changes it reports are repeated on store_. Rows are matched to files by position alone, so
 * store_ must keep the order of index_.files(). Code that moves the selection itself blocks the
 * selection handler and then updates the mail side on its own. shownName_ and shownKey_ tell which
 * version of which mail is on display; an empty name means none.
 */
#include "reader_window.hpp"

#include <climits>
#include <cstdlib>

#include "core/native_texts.hpp"
#include "mail_fields.hpp"
#include "mail_text_view.hpp"

namespace reader {

using duskvane::format;
using duskvane::tr;

namespace {

const char kMailType[] = "message/rfc822";
// With 256 names pending the rows are still updated one at a time; with 257 the folder is listed
// afresh.
constexpr std::size_t kRelistBeyond = 256;
enum { kNameColumn };

// Empty when the path does not exist, which selectMail() tests before it compares folders.
std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? buffer : "";
}

// The desktop's program for mails, if one is set up. This reader is not counted: handing a
// mail from it to itself would only show the same mail again.
GAppInfo* defaultMailProgram() {
  // The lookup hands over a reference, so whoever calls this must unref a non-null result.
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
  // The label keeps a reference of its own, so the local one is dropped afterwards.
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

gboolean onFieldTooltip(GtkWidget* value, gint, gint, gboolean, GtkTooltip* tooltip, gpointer) {
  // Returning FALSE means no tooltip: a value that fits in its label needs none.
  if (!pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(value)))) return FALSE;
  gtk_tooltip_set_text(tooltip, gtk_label_get_text(GTK_LABEL(value)));
  return TRUE;
}

long rowOf(GtkTreeModel* model, GtkTreeIter* iter) {
  GtkTreePath* path = gtk_tree_model_get_path(model, iter);
  // The store is a flat list, so the first index of the path is the row number.
  long row = path ? gtk_tree_path_get_indices(path)[0] : -1;
  gtk_tree_path_free(path);
  return row;
}

std::string folderText(const std::string& folder) { return format(tr("邮件文件夹：%s"), folder.c_str()); }

}  // namespace

ReaderWindow::ReaderWindow(GtkApplication* application, std::string folder, std::function<void()> onClosed)
    : index_(std::move(folder)), onClosed_(std::move(onClosed)) {
  // The widgets come first because relist() fills them. Watching starts before listing, so a mail
  // that arrives in between is still reported by the monitor.
  buildWidgets(application);
  watchFolder();
  relist();
}

ReaderWindow::~ReaderWindow() {
  // The timer and the monitor's handler both hold a bare `this`, so they have to be gone before
  // the object is. Disconnecting matters apart from the unref, since others may still hold the
  // monitor.
  if (updateSource_) g_source_remove(updateSource_);
  if (monitor_) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }
  g_clear_object(&folderFile_);
  g_clear_object(&store_);
}

GtkWidget* ReaderWindow::buildList() {
  // The store carries just the file name. What a row displays is worked out by renderRow() from
  // the file at the same position in index_.
  store_ = gtk_list_store_new(1, G_TYPE_STRING);
  tree_ = gtk_tree_view_new();
  GtkTreeView* tree = GTK_TREE_VIEW(tree_);
  gtk_tree_view_set_headers_visible(tree, FALSE);
  gtk_tree_view_set_enable_search(tree, FALSE);
  // One text of two lines per row: the subject in bold over the date, dimmed. Set as text
  // with attributes, never as markup, so nothing in a mail is taken for markup.
  GtkCellRenderer* cell = gtk_cell_renderer_text_new();
  g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_END, "xpad", 12, "ypad", 8, nullptr);
  GtkTreeViewColumn* column = gtk_tree_view_column_new();
  gtk_tree_view_column_pack_start(column, cell, TRUE);
  gtk_tree_view_column_set_cell_data_func(column, cell, renderRow, this, nullptr);
  // Every row is as high as the first, so the view only ever asks for the rows it shows:
  // the list reads a mail's headers when its row comes into sight, not before.
  gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
  // A width of 1 is merely a starting point: the column expands to the pane, so a long subject is
  // ellipsized and does not widen the list.
  gtk_tree_view_column_set_fixed_width(column, 1);
  gtk_tree_view_column_set_expand(column, TRUE);
  gtk_tree_view_append_column(tree, column);
  // This mode requires fixed sizing on the view's columns, so it is turned on after the column is
  // set up and added.
  gtk_tree_view_set_fixed_height_mode(tree, TRUE);
  gtk_widget_set_has_tooltip(tree_, TRUE);
  g_signal_connect(tree_, "query-tooltip", G_CALLBACK(onQueryTooltip), this);
  selection_ = gtk_tree_view_get_selection(tree);
  gtk_tree_selection_set_mode(selection_, GTK_SELECTION_SINGLE);
  // The handler's id is kept so that code changing the selection can block it.
  selectionHandler_ = g_signal_connect(selection_, "changed", G_CALLBACK(onSelectionChanged), this);

  GtkWidget* empty = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_set_valign(empty, GTK_ALIGN_CENTER);
  for (const char* line : {tr("收件箱里还没有邮件。"), tr("游戏寄给你的邮件会出现在这里。")}) {
    GtkWidget* text = label(line, 0.5);
    addClass(text, "dim-label");
    gtk_container_add(GTK_CONTAINER(empty), text);
  }
  // updateListPage() picks between these two pages by name.
  listPages_ = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(listPages_), scrollingDown(tree_), "list");
  gtk_stack_add_named(GTK_STACK(listPages_), empty, "empty");
  gtk_widget_set_vexpand(listPages_, TRUE);
  return listPages_;
}

void ReaderWindow::buildWidgets(GtkApplication* application) {
  window_ = gtk_application_window_new(application);
  addClass(window_, "mail-reader");
  gtk_window_set_title(GTK_WINDOW(window_), programTitle());
  gtk_window_set_default_size(GTK_WINDOW(window_), 980, 640);
  // Destroying the window also deletes this object, in onDestroy().
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);

  // Errors across the top: a refused file, an unreadable mail, a program that failed to start.
  errorBar_ = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(errorBar_), GTK_MESSAGE_ERROR);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(errorBar_), TRUE);
  // gtk_widget_hide receives the bar as its first argument, so the close button needs no handler
  // of its own.
  g_signal_connect(errorBar_, "response", G_CALLBACK(gtk_widget_hide), nullptr);
  errorLabel_ = label("", 0);
  gtk_label_set_line_wrap(GTK_LABEL(errorLabel_), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(errorLabel_), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_selectable(GTK_LABEL(errorLabel_), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(errorBar_))), errorLabel_);
  // Keeps the bar hidden through the gtk_widget_show_all() further down. That call then skips the
  // bar's children as well, which is why the label is shown by hand.
  gtk_widget_set_no_show_all(errorBar_, TRUE);
  gtk_widget_show(errorLabel_);

  // Left: the player's mails.
  GtkWidget* heading = label(tr("收件箱"), 0);
  setBold(heading);
  gtk_widget_set_margin_start(heading, 12);
  gtk_widget_set_margin_top(heading, 10);
  gtk_widget_set_margin_bottom(heading, 8);
  GtkWidget* left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(left), heading);
  gtk_container_add(GTK_CONTAINER(left), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
  gtk_container_add(GTK_CONTAINER(left), buildList());

  // Right: the selected mail, its fields over its text.
  GtkWidget* fields = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(fields), 6);
  gtk_grid_set_column_spacing(GTK_GRID(fields), 12);
  gtk_widget_set_margin_start(fields, 16);
  gtk_widget_set_margin_end(fields, 16);
  gtk_widget_set_margin_top(fields, 14);
  gtk_widget_set_margin_bottom(fields, 14);
  int row = 0;
  // showSelected() fills these values by index, so the order here has to agree with what
  // mailFields() returns.
  for (const char* name : {tr("发件人"), tr("收件人"), tr("日期"), tr("主题")}) {
    // TRANSLATORS: the name of a mail's field beside its value, as in "发件人：".
    GtkWidget* caption = label(format(tr("%s："), name), 1);
    addClass(caption, "dim-label");
    gtk_widget_set_valign(caption, GTK_ALIGN_START);
    GtkWidget* value = label("", 0);
    gtk_label_set_line_wrap(GTK_LABEL(value), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(value), PANGO_WRAP_WORD_CHAR);
    // At most two lines each, so the text keeps its room; the rest in a tooltip.
    gtk_label_set_ellipsize(GTK_LABEL(value), PANGO_ELLIPSIZE_END);
    // The limit takes effect because the label both wraps and ellipsizes; neither setting can be
    // dropped alone.
    gtk_label_set_lines(GTK_LABEL(value), 2);
    gtk_widget_set_has_tooltip(value, TRUE);
    g_signal_connect(value, "query-tooltip", G_CALLBACK(onFieldTooltip), nullptr);
    gtk_label_set_selectable(GTK_LABEL(value), TRUE);
    gtk_widget_set_hexpand(value, TRUE);
    // Row 3 is the last of the four, the subject.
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

  GtkWidget* nothing = label(tr("在左边选一封邮件来阅读。"), 0.5);
  addClass(nothing, "dim-label");
  pages_ = gtk_stack_new();
  gtk_stack_add_named(GTK_STACK(pages_), nothing, "empty");
  gtk_stack_add_named(GTK_STACK(pages_), mail, "mail");

  GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  // The list does not resize with the window, so extra width goes to the mail. Neither side may
  // shrink below its minimum.
  gtk_paned_pack1(GTK_PANED(paned), left, FALSE, FALSE);
  gtk_paned_pack2(GTK_PANED(paned), pages_, TRUE, FALSE);
  gtk_paned_set_position(GTK_PANED(paned), 300);
  gtk_widget_set_vexpand(paned, TRUE);

  // Bottom: where the mails come from, and the ways out to the desktop's own programs.
  folderLabel_ = label("", 0);
  gtk_label_set_ellipsize(GTK_LABEL(folderLabel_), PANGO_ELLIPSIZE_MIDDLE);
  gtk_widget_set_hexpand(folderLabel_, TRUE);
  addClass(folderLabel_, "dim-label");
  GtkWidget* folderButton = gtk_button_new_with_label(tr("打开邮件文件夹"));
  gtk_widget_set_tooltip_text(folderButton, tr("在文件管理器里打开存放这些邮件的文件夹"));
  // The swapped connection passes `this` as the first argument, and the unary plus turns the
  // lambda into the plain function pointer that G_CALLBACK can cast.
  g_signal_connect_swapped(folderButton, "clicked", G_CALLBACK(+[](ReaderWindow* self) { self->openFolder(); }), this);
  // An action, so the button and its key (Ctrl+O) are enabled together.
  openWithAction_ = g_simple_action_new("open-with-mail-program", nullptr);
  g_signal_connect_swapped(openWithAction_, "activate",
                           G_CALLBACK(+[](ReaderWindow* self) { self->openWithMailProgram(); }), this);
  g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(openWithAction_));
  // The window's action map holds its own reference, so the member stays usable as long as the
  // window keeps the action.
  g_object_unref(openWithAction_);
  openWithButton_ = gtk_button_new_with_label(tr("用邮件程序打开"));
  // The "win." prefix makes the button look for the action in the window it sits in; its
  // sensitivity then follows the action's enabled state.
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
  // Shows the content but not the window. It comes before the page is chosen below, as a stack
  // switches only to a child that is visible.
  gtk_widget_show_all(content);
  gtk_label_set_text(GTK_LABEL(folderLabel_), folderText(folder()).c_str());
  gtk_stack_set_visible_child_name(GTK_STACK(pages_), "empty");
  gtk_widget_grab_focus(tree_);
  updateOpenWithButton();
}

void ReaderWindow::watchFolder() {
  if (monitor_) {
    // Disconnected before the cancel, so nothing from the old folder can reach onFolderChanged()
    // any more.
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_file_monitor_cancel(monitor_);
    g_clear_object(&monitor_);
  }
  g_clear_object(&folderFile_);
  folderFile_ = g_file_new_for_path(folder().c_str());
  GError* error = nullptr;
  // Watched even before the relay has made it: the monitor notices the folder appear.
  monitor_ = g_file_monitor_directory(folderFile_, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
  if (!monitor_) {
    g_printerr("duskvaneos-mail: %s\n",
               format(tr("无法监视邮件文件夹 %s：%s"), folder().c_str(), error->message).c_str());
    g_error_free(error);
    // Without a monitor the list no longer follows the folder by itself; it changes through
    // selectMail() or when the folder is set again.
    return;
  }
  g_signal_connect(monitor_, "changed", G_CALLBACK(onFolderChanged), this);
}

void ReaderWindow::setFolder(const std::string& folder) {
  // The index is replaced first, since the calls below work on its folder. shownName_ is cleared
  // before relist(), which would otherwise look for a mail of that name in the new folder.
  index_ = OutboxIndex(folder);
  headers_.clear();
  gtk_label_set_text(GTK_LABEL(folderLabel_), folderText(folder).c_str());
  shownName_.clear();
  watchFolder();
  relist();
  showNothing();
}

// The whole folder listed afresh: at the start, for another folder, or when the folder
// itself came or went. Each later change moves one row.
void ReaderWindow::relist() {
  // The full listing covers whatever was waiting, so the pending names are dropped.
  pending_.clear();
  relistPending_ = false;
  index_.rescan();
  headers_.clear();
  // Taking the model away and putting it back loses the selection. Unblocked, the handler would
  // take that for the user's doing and clear the shown mail.
  g_signal_handler_block(selection_, selectionHandler_);
  // Filled away from the view, which would otherwise follow each of thousands of inserts.
  gtk_tree_view_set_model(GTK_TREE_VIEW(tree_), nullptr);
  gtk_list_store_clear(store_);
  for (const OutboxFile& file : index_.files())
    gtk_list_store_insert_with_values(store_, nullptr, -1, kNameColumn, file.name.c_str(), -1);
  gtk_tree_view_set_model(GTK_TREE_VIEW(tree_), GTK_TREE_MODEL(store_));
  g_signal_handler_unblock(selection_, selectionHandler_);
  updateListPage();
  if (shownName_.empty()) return;
  // The shown mail stays as it is unless the file was written again or has gone.
  long row = index_.find(shownName_);
  if (row < 0) {
    showNothing();
    return;
  }
  g_signal_handler_block(selection_, selectionHandler_);
  selectRow(row);
  g_signal_handler_unblock(selection_, selectionHandler_);
  // Selecting the row again has not touched the mail side, so the file is read again only when its
  // version differs.
  if (index_.files()[std::size_t(row)].key != shownKey_) showSelected(true);
}

void ReaderWindow::scheduleUpdate() {
  // A burst of events (a file written, then renamed into place) is looked at once.
  if (updateSource_) return;
  updateSource_ = g_timeout_add(
      100,
      +[](gpointer data) {
        auto* self = static_cast<ReaderWindow*>(data);
        // Cleared because the source ends with this call: the destructor must not remove it a
        // second time, and later events must be able to start a new one.
        self->updateSource_ = 0;
        self->applyPending();
        return G_SOURCE_REMOVE;
      },
      this);
}

void ReaderWindow::applyPending() {
  // Row by row, until so many names changed at once (a folder of mails copied in) that
  // listing it afresh is the shorter way.
  if (relistPending_ || pending_.size() > kRelistBeyond) {
    relist();
    return;
  }
  std::set<std::string> names;
  // The swap leaves pending_ empty for the next burst. As a set it holds a name once, however many
  // events named it.
  names.swap(pending_);
  for (const std::string& name : names) applyUpdate(name);
}

// Brings one name up to date in index_, then repeats the result on store_. Removal goes before
// insertion, because the inserted position is counted in the list without the old row.
void ReaderWindow::applyUpdate(const std::string& name) {
  OutboxIndex::Change change = index_.update(name);
  GtkTreeModel* model = GTK_TREE_MODEL(store_);
  GtkTreeIter iter;
  if (change.rewritten >= 0 || change.removed >= 0) headers_.forget(change.oldKey);
  if (change.rewritten >= 0 && gtk_tree_model_iter_nth_child(model, &iter, nullptr, int(change.rewritten))) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(int(change.rewritten), -1);
    // The stored name is the same, so the store has nothing to set; the signal alone makes the
    // view draw the row again with the new headers.
    gtk_tree_model_row_changed(model, path, &iter);
    gtk_tree_path_free(path);
    if (selectedRow() == change.rewritten) showSelected(true);
    return;
  }
  // A mail written again may move; the selected one stays selected where it lands.
  const bool moving = change.removed >= 0 && change.inserted >= 0 && selectedRow() == change.removed;
  if (moving) g_signal_handler_block(selection_, selectionHandler_);
  // The shown mail gone, nothing is shown: the view would select the next row instead.
  const bool shownGone = !moving && change.removed >= 0 && selectedRow() == change.removed;
  if (shownGone) g_signal_handler_block(selection_, selectionHandler_);
  if (change.removed >= 0 && gtk_tree_model_iter_nth_child(model, &iter, nullptr, int(change.removed)))
    gtk_list_store_remove(store_, &iter);
  if (shownGone) {
    // The handler is still blocked here, so a neighbour the view selected on its own is dropped
    // without its mail being loaded.
    gtk_tree_selection_unselect_all(selection_);
    g_signal_handler_unblock(selection_, selectionHandler_);
    showNothing();
  }
  if (change.inserted >= 0)
    gtk_list_store_insert_with_values(store_, nullptr, int(change.inserted), kNameColumn, name.c_str(), -1);
  if (moving) {
    selectRow(change.inserted);
    g_signal_handler_unblock(selection_, selectionHandler_);
    // The mail has a new version as well as a new place, so it is read again.
    showSelected(true);
  }
  if (change.removed >= 0 || change.inserted >= 0) updateListPage();
}

long ReaderWindow::selectedRow() const {
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  return gtk_tree_selection_get_selected(selection_, &model, &iter) ? rowOf(model, &iter) : -1;
}

void ReaderWindow::updateListPage() {
  gtk_stack_set_visible_child_name(GTK_STACK(listPages_), index_.files().empty() ? "empty" : "list");
}

void ReaderWindow::selectRow(long position) {
  GtkTreeView* tree = GTK_TREE_VIEW(tree_);
  GtkTreePath* path = gtk_tree_path_new_from_indices(int(position), -1);
  // The cursor too, so the arrow keys go on from the selected mail.
  gtk_tree_view_set_cursor(tree, path, nullptr, FALSE);
  GtkAdjustment* scroll = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(tree));
  GdkRectangle row;
  gtk_tree_view_get_background_area(tree, path, nullptr, &row);
  // The page size is 0 until the list has been laid out, which sends a mail selected at startup to
  // the other branch.
  const double page = scroll ? gtk_adjustment_get_page_size(scroll) : 0;
  if (page > 0 && row.height > 0) {
    // Straight there, into the middle: scrolling through thousands of rows on the way would
    // only hold the mail up.
    int top = 0;
    // The row's position is relative to the visible part, while the scroll value counts from the
    // top of the whole list, so it is converted before the two are compared.
    gtk_tree_view_convert_bin_window_to_tree_coords(tree, 0, row.y, nullptr, &top);
    const double value = gtk_adjustment_get_value(scroll);
    // A row already in full view does not scroll. Otherwise, with a row 50 high at 2000 and a page
    // of 500, the value becomes 2000 - 225 = 1775, which puts the row in the middle. The
    // adjustment clamps values beyond either end.
    if (top < value || top + row.height > value + page)
      gtk_adjustment_set_value(scroll, top - (page - row.height) / 2);
  } else {
    gtk_tree_view_scroll_to_cell(tree, path, nullptr, FALSE, 0, 0);  // once the list has its size
  }
  gtk_tree_path_free(path);
}

std::string ReaderWindow::selectMail(const std::string& path) {
  // A mail just written may not have reached the list yet: it is looked at now.
  std::string target = resolved(path);
  // For an unresolved, empty target rfind gives npos, and adding 1 wraps to 0, so the name is
  // simply empty.
  std::string name = target.substr(target.rfind('/') + 1);
  long row = -1;
  // Both sides are resolved, so a path that reaches the folder through a link or ".." still
  // matches.
  if (!target.empty() && target.substr(0, target.rfind('/')) == resolved(folder())) {
    applyUpdate(name);
    row = index_.find(name);
  }
  // Either the path is refused, and refusalOf() says why, or it passes the check but has no row,
  // which gets its own message.
  if (row < 0) {
    std::string refusal = refusalOf(path, folder());
    if (refusal.empty()) refusal = format(tr("邮件 %s 已经不在邮件文件夹 %s 里了。"), path.c_str(), folder().c_str());
    showRefusal(refusal);
    return refusal;
  }
  g_signal_handler_block(selection_, selectionHandler_);
  selectRow(row);
  g_signal_handler_unblock(selection_, selectionHandler_);
  // Read again even if it is already on display. The result is the error text, or empty when the
  // mail is shown.
  return showSelected(true);
}

void ReaderWindow::selectNewest() {
  if (index_.files().empty()) return;
  g_signal_handler_block(selection_, selectionHandler_);
  // The index sorts the newest first, so it is row 0.
  selectRow(0);
  g_signal_handler_unblock(selection_, selectionHandler_);
  showSelected(true);
}

void ReaderWindow::showRefusal(const std::string& message) {
  // The list must not go on marking a mail that is no longer shown. showNothing() comes before
  // showError() because it hides the error bar.
  g_signal_handler_block(selection_, selectionHandler_);
  gtk_tree_selection_unselect_all(selection_);
  g_signal_handler_unblock(selection_, selectionHandler_);
  showNothing();
  showError(message);
}

// Shows the selected row's mail; unless `again`, only when that is not what is shown.
// Returns why it cannot be shown, or nothing.
std::string ReaderWindow::showSelected(bool again) {
  long row = selectedRow();
  // Covers both no selection (-1) and a row beyond the end of the index.
  if (row < 0 || row >= long(index_.files().size())) {
    showNothing();
    return "";
  }
  const OutboxFile& file = index_.files()[std::size_t(row)];
  // Name and version must both match: a file written again under the same name has another key and
  // is loaded.
  if (!again && file.name == shownName_ && file.key == shownKey_) return "";
  OpenedMail opened = openOutboxMail(index_.pathOf(file), folder());
  gtk_widget_hide(errorBar_);
  const relay::MailFile* mail = opened.mail ? &*opened.mail : nullptr;
  gtk_window_set_title(GTK_WINDOW(window_), windowTitle(mail).c_str());
  if (mail) {
    shownName_ = file.name;
    shownKey_ = file.key;
    std::vector<MailField> fields = mailFields(*mail);
    // Stops at the shorter of the two lists, so neither is read past its end.
    for (std::size_t i = 0; i < fields.size() && i < fieldValues_.size(); ++i)
      gtk_label_set_text(GTK_LABEL(fieldValues_[i]), fields[i].value.c_str());
    setMailText(GTK_TEXT_VIEW(text_), mail->text);
    gtk_stack_set_visible_child_name(GTK_STACK(pages_), "mail");
  } else {
    // With the name cleared, selecting this row again tries the file once more, and the mail
    // program action is disabled.
    shownName_.clear();
    gtk_stack_set_visible_child_name(GTK_STACK(pages_), "empty");
    showError(opened.error);
  }
  // Comes after shownName_ is settled, because the action's state depends on it.
  updateOpenWithButton();
  return opened.error;
}

void ReaderWindow::showNothing() {
  gtk_widget_hide(errorBar_);
  shownName_.clear();
  gtk_window_set_title(GTK_WINDOW(window_), windowTitle(nullptr).c_str());
  gtk_stack_set_visible_child_name(GTK_STACK(pages_), "empty");
  updateOpenWithButton();
}

void ReaderWindow::showError(const std::string& message) {
  gtk_label_set_text(GTK_LABEL(errorLabel_), message.c_str());
  gtk_widget_show(errorBar_);
}

void ReaderWindow::updateOpenWithButton() {
  GAppInfo* program = defaultMailProgram();
  // Needs both a program to hand the mail to and a mail on display.
  g_simple_action_set_enabled(openWithAction_, program && !shownName_.empty());
  // TRANSLATORS: %s is the desktop's mail program.
  std::string tip = program ? format(tr("用%s打开这封邮件"), g_app_info_get_display_name(program))
                            : tr("没有设置邮件程序：桌面上没有打开邮件（message/rfc822）的默认程序。");
  gtk_widget_set_tooltip_text(openWithButton_, tip.c_str());
  if (program) g_object_unref(program);
}

void ReaderWindow::openWithMailProgram() {
  // Looked up again at the moment of use, since the desktop's default may have changed after the
  // action was enabled.
  GAppInfo* program = defaultMailProgram();
  if (!program || shownName_.empty()) {
    updateOpenWithButton();
    if (program) g_object_unref(program);
    return;
  }
  GFile* file = g_file_get_child(folderFile_, shownName_.c_str());
  GList* files = g_list_append(nullptr, file);
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gtk_widget_get_display(window_));
  GError* error = nullptr;
  if (!g_app_info_launch(program, files, G_APP_LAUNCH_CONTEXT(context), &error)) {
    showError(format(tr("无法用%s打开这封邮件：%s"), g_app_info_get_display_name(program), error->message));
    g_error_free(error);
  }
  g_object_unref(context);
  // Freeing the list does not release its element, so the file has its own unref below.
  g_list_free(files);
  g_object_unref(file);
  g_object_unref(program);
}

void ReaderWindow::openFolder() {
  // A folder that does not exist yet gets its own message, as this is the ordinary state before
  // the first mail.
  if (!g_file_test(folder().c_str(), G_FILE_TEST_IS_DIR)) {
    showError(format(tr("邮件文件夹 %s 还不存在：还没有收到过邮件。"), folder().c_str()));
    return;
  }
  gchar* uri = g_filename_to_uri(folder().c_str(), nullptr, nullptr);
  GError* error = nullptr;
  if (!uri || !gtk_show_uri_on_window(GTK_WINDOW(window_), uri, GDK_CURRENT_TIME, &error)) {
    // `error` is still null when the path could not be turned into a URI, hence the fallback
    // wording.
    showError(format(tr("无法打开邮件文件夹 %s：%s"), folder().c_str(), error ? error->message : tr("路径无效")));
    g_clear_error(&error);
  }
  g_free(uri);
}

void ReaderWindow::renderRow(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter,
                             gpointer data) {
  auto* self = static_cast<ReaderWindow*>(data);
  long row = rowOf(model, iter);
  // applyUpdate() changes index_ before store_, so for a moment the view can ask for a row the
  // index no longer has.
  if (row < 0 || row >= long(self->index_.files().size())) return;
  const OutboxFile& file = self->index_.files()[std::size_t(row)];
  // Looked up by path and version together, so headers kept for an older version do not stand in
  // for the present one.
  const MailSummary& summary = self->headers_.summary(self->index_.pathOf(file), file.key);
  std::string first, second;
  if (summary.error.empty()) {
    first = subjectText(summary.subject, kListCharacters);
    second = localDateText(summary.date);
  } else {
    first = summary.tooBig ? tr("（邮件过大，不予显示）") : tr("（无法读取的邮件）");
    second = oneLine(file.name, kListCharacters);
  }
  std::string text = first + "\n" + second;
  PangoAttrList* attributes = pango_attr_list_new();
  PangoAttribute* bold = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
  // Pango counts in bytes, as std::string::size() does. With a 5-byte first line, bold covers 0 to
  // 5, the newline sits at 5, and the dimmed part starts at 6.
  bold->start_index = 0;
  bold->end_index = guint(first.size());
  pango_attr_list_insert(attributes, bold);
  // Alpha runs to 0xFFFF, so this is about 62 percent. The list takes ownership of the attributes
  // inserted, and only the list itself is released.
  PangoAttribute* dim = pango_attr_foreground_alpha_new(0xA000);
  dim->start_index = guint(first.size() + 1);
  dim->end_index = guint(text.size());
  pango_attr_list_insert(attributes, dim);
  g_object_set(cell, "text", text.c_str(), "attributes", attributes, nullptr);
  pango_attr_list_unref(attributes);
}

gboolean ReaderWindow::onQueryTooltip(GtkWidget* tree, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                                      gpointer data) {
  auto* self = static_cast<ReaderWindow*>(data);
  GtkTreeModel* model = nullptr;
  GtkTreePath* path = nullptr;
  GtkTreeIter iter;
  // Also handles a tooltip asked for by keyboard, which belongs to the cursor row. On success the
  // path is ours to free, whether or not a tooltip is shown.
  if (!gtk_tree_view_get_tooltip_context(GTK_TREE_VIEW(tree), &x, &y, keyboard, &model, &path, &iter)) return FALSE;
  long row = rowOf(model, &iter);
  bool shown = row >= 0 && row < long(self->index_.files().size());
  if (shown) {
    const OutboxFile& file = self->index_.files()[std::size_t(row)];
    const MailSummary& summary = self->headers_.summary(self->index_.pathOf(file), file.key);
    std::string tip =
        summary.error.empty()
            ? subjectText(summary.subject, kFieldCharacters) + (summary.sender.empty() ? "" : "\n" + summary.sender)
            // TRANSLATORS: a mail's file, and why it cannot be read.
            : format(tr("%s：%s。"), oneLine(file.name, kFieldCharacters).c_str(), summary.error.c_str());
    gtk_tooltip_set_text(tooltip, tip.c_str());
    // Ties the tooltip to this row, so moving the pointer to another row asks again.
    gtk_tree_view_set_tooltip_row(GTK_TREE_VIEW(tree), tooltip, path);
  }
  gtk_tree_path_free(path);
  return shown;
}

void ReaderWindow::onSelectionChanged(GtkTreeSelection*, gpointer data) {
  // Passing false skips the read when the signal arrives for a mail already on display.
  static_cast<ReaderWindow*>(data)->showSelected(false);
}

void ReaderWindow::onFolderChanged(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer data) {
  auto* self = static_cast<ReaderWindow*>(data);
  // A rename inside the folder names both the old file and the new one.
  for (GFile* changed : {file, other}) {
    if (!changed) continue;
    // An event on the folder itself says nothing about single names, so the next update lists it
    // all again.
    if (g_file_equal(changed, self->folderFile_)) {
      self->relistPending_ = true;
      continue;
    }
    GFile* parent = g_file_get_parent(changed);
    // Only names directly inside the folder are kept, since index_ looks names up there.
    if (parent && g_file_equal(parent, self->folderFile_)) {
      gchar* name = g_file_get_basename(changed);
      self->pending_.insert(name);
      g_free(name);
    }
    if (parent) g_object_unref(parent);
  }
  self->scheduleUpdate();
}

void ReaderWindow::onDestroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<ReaderWindow*>(data);
  // Called while the object still exists, because the callback is one of its members. After the
  // delete nothing here may touch `self`, which has to have been created with new.
  if (self->onClosed_) self->onClosed_();
  delete self;
}

}  // namespace reader
