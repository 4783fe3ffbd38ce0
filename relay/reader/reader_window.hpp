// The reader's window: the player's mails (the relay's outbox) on the left as an inbox,
// newest first and kept up to date one row at a time as the folder changes; the selected
// mail on the right.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "header_cache.hpp"
#include "outbox_folder.hpp"

namespace reader {

class ReaderWindow {
 public:
  // The window deletes itself when closed, calling `onClosed` first.
  ReaderWindow(GtkApplication* application, std::string folder, std::function<void()> onClosed);
  ReaderWindow(const ReaderWindow&) = delete;
  ReaderWindow& operator=(const ReaderWindow&) = delete;

  GtkWindow* window() const { return GTK_WINDOW(window_); }
  const std::string& folder() const { return index_.folder(); }
  // Reads another outbox folder instead.
  void setFolder(const std::string& folder);
  // Selects the mail at `path`, which must be one of the outbox's (see refusalOf). Returns
  // what the window shows instead when it cannot read it, or nothing.
  std::string selectMail(const std::string& path);
  // Selects the newest mail, if there is one.
  void selectNewest();
  // True while a mail is shown (not an error, not nothing).
  bool showsMail() const { return !shownName_.empty(); }
  // Shows why a mail was not opened, with nothing selected.
  void showRefusal(const std::string& message);

 private:
  ~ReaderWindow();
  void buildWidgets(GtkApplication* application);
  GtkWidget* buildList();
  void watchFolder();
  void relist();
  void scheduleUpdate();
  void applyPending();
  void applyUpdate(const std::string& name);
  void selectRow(long position);
  std::string showSelected(bool again);
  void showNothing();
  long selectedRow() const;
  void showError(const std::string& message);
  void updateListPage();
  void updateOpenWithButton();
  void openWithMailProgram();
  void openFolder();

  static void renderRow(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter,
                        gpointer self);
  static gboolean onQueryTooltip(GtkWidget* tree, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                                 gpointer self);
  static void onSelectionChanged(GtkTreeSelection*, gpointer self);
  static void onFolderChanged(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer self);
  static void onDestroy(GtkWidget*, gpointer self);

  OutboxIndex index_;
  HeaderCache headers_;
  std::function<void()> onClosed_;
  std::string shownName_;  // the mail shown, by its name in the folder
  FileKey shownKey_;
  GFile* folderFile_ = nullptr;
  GFileMonitor* monitor_ = nullptr;
  std::set<std::string> pending_;  // names the folder said changed, looked at together
  bool relistPending_ = false;     // the folder itself came or went
  guint updateSource_ = 0;

  GtkWidget* window_ = nullptr;
  GtkListStore* store_ = nullptr;  // one row per index_.files(), in the same order
  GtkWidget* tree_ = nullptr;
  GtkTreeSelection* selection_ = nullptr;
  gulong selectionHandler_ = 0;
  GtkWidget* listPages_ = nullptr;  // "list" or "empty"
  GtkWidget* errorBar_ = nullptr;
  GtkWidget* errorLabel_ = nullptr;
  GtkWidget* pages_ = nullptr;  // "empty" or "mail"
  std::vector<GtkWidget*> fieldValues_;
  GtkWidget* text_ = nullptr;
  GtkWidget* openWithButton_ = nullptr;
  GSimpleAction* openWithAction_ = nullptr;  // owned by the window
  GtkWidget* folderLabel_ = nullptr;
};

}  // namespace reader
