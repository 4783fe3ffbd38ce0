// The reader's window: the outbox's mails on the left, newest first and kept up to date as
// the folder changes; the selected mail on the right.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "outbox_folder.hpp"

namespace reader {

class ReaderWindow {
 public:
  // The window deletes itself when closed, calling `onClosed` first.
  ReaderWindow(GtkApplication* application, std::string folder, std::function<void()> onClosed);
  ReaderWindow(const ReaderWindow&) = delete;
  ReaderWindow& operator=(const ReaderWindow&) = delete;

  GtkWindow* window() const { return GTK_WINDOW(window_); }
  const std::string& folder() const { return folder_; }
  // Reads another outbox folder instead.
  void setFolder(const std::string& folder);
  // Selects the mail at `path`, which must be one of the outbox's (see refusalOf). Returns
  // what the window shows instead when it cannot read it, or nothing.
  std::string selectMail(const std::string& path);
  // Shows why a mail was not opened, with nothing selected.
  void showRefusal(const std::string& message);

 private:
  ~ReaderWindow();
  void buildWidgets(GtkApplication* application);
  void watchFolder();
  void refresh();
  void scheduleRefresh();
  void showEntry(const OutboxEntry* entry);
  void showError(const std::string& message);
  void updateOpenWithButton();
  void openWithMailProgram();
  void openFolder();

  static void onRowSelected(GtkListBox*, GtkListBoxRow* row, gpointer self);
  static void onFolderChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self);
  static void onDestroy(GtkWidget*, gpointer self);

  std::string folder_;
  std::function<void()> onClosed_;
  std::vector<OutboxEntry> entries_;
  std::string shownPath_;
  std::time_t shownModified_ = 0;
  bool filling_ = false;  // rows are being replaced: selection changes are not the player's
  GFileMonitor* monitor_ = nullptr;
  guint refreshSource_ = 0;

  GtkWidget* window_ = nullptr;
  GtkWidget* list_ = nullptr;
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
