// The mail's text in a read-only view: plain text only, wrapped, in the game's monospaced
// CJK font, each indented line's wrapped rest kept under its first character.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace reader {

GtkWidget* newMailTextView();

void setMailText(GtkTextView* view, const std::string& text);

}  // namespace reader
