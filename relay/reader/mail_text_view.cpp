#include "mail_text_view.hpp"

#include <map>

namespace reader {

namespace {

constexpr int kMargin = 14;

int widthOf(GtkWidget* view, const std::string& text) {
  PangoLayout* layout = gtk_widget_create_pango_layout(view, text.c_str());
  int width = 0;
  pango_layout_get_pixel_size(layout, &width, nullptr);
  g_object_unref(layout);
  return width;
}

// One tag per indentation width, a hanging indent: the first line starts at the margin,
// where its own blanks move it along; the lines it wraps into start where its text starts.
GtkTextTag* indentTag(GtkTextView* view, int indent) {
  GtkTextTagTable* table = gtk_text_buffer_get_tag_table(gtk_text_view_get_buffer(view));
  std::string name = "indent-" + std::to_string(indent);
  if (GtkTextTag* tag = gtk_text_tag_table_lookup(table, name.c_str())) return tag;
  return gtk_text_buffer_create_tag(gtk_text_view_get_buffer(view), name.c_str(), "indent", -indent, nullptr);
}

// The bytes of blanks (spaces, tabs, ideographic spaces) starting the line [start, end).
std::size_t leadingBlanks(const std::string& text, std::size_t start, std::size_t end) {
  static const std::string kIdeographicSpace = "\u3000";
  std::size_t at = start;
  while (at < end) {
    if (text[at] == ' ' || text[at] == '\t')
      ++at;
    else if (text.compare(at, kIdeographicSpace.size(), kIdeographicSpace) == 0)
      at += kIdeographicSpace.size();
    else
      break;
  }
  return at - start;
}

}  // namespace

GtkWidget* newMailTextView() {
  GtkWidget* view = gtk_text_view_new();
  GtkTextView* text = GTK_TEXT_VIEW(view);
  gtk_text_view_set_editable(text, FALSE);
  gtk_text_view_set_cursor_visible(text, FALSE);
  gtk_text_view_set_wrap_mode(text, GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(text, kMargin);
  gtk_text_view_set_right_margin(text, kMargin);
  gtk_text_view_set_top_margin(text, 12);
  gtk_text_view_set_bottom_margin(text, 12);
  gtk_text_view_set_pixels_below_lines(text, 2);
  gtk_text_view_set_pixels_inside_wrap(text, 2);
  gtk_style_context_add_class(gtk_widget_get_style_context(view), "mail-text");
  return view;
}

void setMailText(GtkTextView* view, const std::string& text) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  // Inserted as text: nothing in a mail is markup, a link or anything else that acts.
  gtk_text_buffer_set_text(buffer, text.c_str(), static_cast<int>(text.size()));
  std::map<std::string, int> widths;
  int lines = gtk_text_buffer_get_line_count(buffer);
  std::size_t start = 0;
  for (int line = 0; line < lines && start <= text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t blanks = leadingBlanks(text, start, end);
    // A line of blanks only has nothing to wrap.
    if (blanks > 0 && start + blanks < end) {
      std::string lead = text.substr(start, blanks);
      auto known = widths.find(lead);
      int width = known != widths.end() ? known->second : (widths[lead] = widthOf(GTK_WIDGET(view), lead));
      GtkTextIter from, to;
      gtk_text_buffer_get_iter_at_line(buffer, &from, line);
      to = from;
      if (!gtk_text_iter_ends_line(&to)) gtk_text_iter_forward_to_line_end(&to);
      gtk_text_buffer_apply_tag(buffer, indentTag(view, width), &from, &to);
    }
    start = end + 1;
  }
}

}  // namespace reader
