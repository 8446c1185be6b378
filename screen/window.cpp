// Window: the decorations and field definitions of a window, before and while it is shown.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "screen/screen.hpp"
#include "screen/screen_backend.hpp"
#include "screen/screen_internal.hpp"

namespace talvorin {

using namespace detail;

// Builds the description of a window as two lists, decorations and fields, kept in its Impl. The
// decoration methods append a record and return the window, so calls can be chained; OpenScreen
// replays the records in that order, later ones over earlier ones. The field methods fill in a
// FieldDef and return its number, by which the procedures of the window stack find it. Adding
// draws nothing, even when the window is already open. Entry and choice fields refer to the
// caller's variables, which must live as long as the fields are in use.
Window::Window(Attr attr) : impl_(std::make_unique<Impl>()) {
  impl_->attr = attr;
  impl_->owner = this;
}

// The position is 1-based; OpenScreen subtracts 1 and clips whatever lies off the screen.
Window::Window(int rows, int cols, int row, int col, Attr attr) : impl_(std::make_unique<Impl>()) {
  impl_->rows = rows;
  impl_->cols = cols;
  impl_->row = row;
  impl_->col = col;
  impl_->attr = attr;
  impl_->owner = this;
}

Window::~Window() {
  // A window destroyed while shown takes the windows above it along, so nothing dangles.
  if (impl_ && impl_->open && !runtimeGone) {
    while (!rt().stack.empty()) {
      // Compared before closeTop takes the entry away. The loop ends with this window, so those
      // beneath it stay open.
      const bool self = rt().stack.back().win == impl_.get();
      closeTop();
      if (self) break;
    }
  }
}

Window& Window::paint(int row, int col, int rows, int cols, Attr attr) {
  impl_->decos.push_back({DecoKind::Paint, row, col, rows, cols, ' ', attr, true, Frame::Single, {}});
  return *this;
}

Window& Window::colour(int row, int col, int rows, int cols, Attr attr) {
  // The stored blank is not used: OpenScreen passes no character for this kind, so the text
  // beneath stays and just its colours change.
  impl_->decos.push_back({DecoKind::Colour, row, col, rows, cols, ' ', attr, true, Frame::Single, {}});
  return *this;
}

Window& Window::fill(int row, int col, int rows, int cols, unsigned char ch, Attr attr) {
  impl_->decos.push_back({DecoKind::Fill, row, col, rows, cols, ch, attr, true, Frame::Single, {}});
  return *this;
}

Window& Window::frame(int row, int col, int rows, int cols, Attr attr, Frame style) {
  impl_->decos.push_back({DecoKind::FrameBox, row, col, rows, cols, ' ', attr, true, style, {}});
  return *this;
}

Window& Window::text(int row, int col, std::string_view cp437, std::optional<Attr> attr) {
  // A missing attribute is stored as 0 with hasAttr false, because 0 is itself a valid attribute,
  // black on black. OpenScreen turns the pair back into an empty optional.
  impl_->decos.push_back({DecoKind::Text, row, col, 1, static_cast<int>(cp437.size()), ' ',
                          attr.value_or(0), attr.has_value(), Frame::Single, std::string(cp437)});
  return *this;
}

Window& Window::onEntryKey(EntryKeyHook hook) {
  impl_->entryHook = std::move(hook);
  return *this;
}

Window& Window::onIdle(std::function<void()> proc) {
  impl_->idleHook = std::move(proc);
  return *this;
}

Window& Window::editAtEnd(int field) {
  if (field >= 1 && field <= static_cast<int>(impl_->fields.size())) impl_->fields[static_cast<std::size_t>(field - 1)].editAtEnd = true;
  return *this;
}

namespace {
FieldDef makeField(FieldKind kind) {
  FieldDef f;
  f.kind = kind;
  return f;
}

// The new size serves as the field's number, so the first field is 1 and 0 stays free to mean
// none. Appending can move the vector's elements, so a FieldDef pointer or reference must not be
// kept across it.
int addField(Window::Impl& w, FieldDef f) {
  w.fields.push_back(std::move(f));
  return static_cast<int>(w.fields.size());
}
}  // namespace

int Window::step(int row, int col) {
  // A step keeps the default size of 1 by 1 and has no variable; it marks a point where
  // AcceptField returns to the caller without waiting for a key.
  FieldDef f = makeField(FieldKind::Step);
  f.row = row;
  f.col = col;
  return addField(*impl_, std::move(f));
}

int Window::bar(int row, int col, int width, Attr attr, ValueFn value) {
  FieldDef f = makeField(FieldKind::Bar);
  f.row = row;
  f.col = col;
  f.cols = width;
  f.attr = attr;
  f.value = std::move(value);
  return addField(*impl_, std::move(f));
}

int Window::entry(int row, int col, TextRef var, Attr attr, Attr editAttr) {
  FieldDef f = makeField(FieldKind::Entry);
  f.row = row;
  f.col = col;
  // The field is as wide as its variable: one of 10 characters takes 10 columns. A number has no
  // such size, so the other overload is given its width.
  f.cols = static_cast<int>(var.size);
  f.text = var;
  f.attr = attr;
  f.editAttr = editAttr;
  return addField(*impl_, std::move(f));
}

int Window::entry(int row, int col, int width, TextRef var, Attr attr, Attr editAttr) {
  const int n = entry(row, col, var, attr, editAttr);
  detail::FieldDef& f = impl_->fields.back();
  if (width > 0 && width < f.cols) {
    f.capacity = f.cols;
    f.cols = width;
  }
  return n;
}

int Window::entry(int row, int col, int width, Decimal2& var, Attr attr, Attr editAttr) {
  FieldDef f = makeField(FieldKind::Number);
  f.row = row;
  f.col = col;
  f.cols = width;
  f.number = &var;
  f.attr = attr;
  f.editAttr = editAttr;
  return addField(*impl_, std::move(f));
}

int Window::pause(int row, int col, std::string_view prompt, Attr attr) {
  FieldDef f = makeField(FieldKind::Pause);
  f.row = row;
  f.col = col;
  f.cols = static_cast<int>(prompt.size());
  f.prompt = std::string(prompt);
  f.attr = attr;
  return addField(*impl_, std::move(f));
}

int Window::choice(int row, int col, TextRef var, std::string_view choices, Attr attr) {
  FieldDef f = makeField(FieldKind::Choice);
  f.row = row;
  f.col = col;
  f.cols = static_cast<int>(var.size);
  f.text = var;
  // The allowed choices are copied, so the caller's string may go away, unlike the variable.
  f.choices = std::string(choices);
  f.attr = attr;
  return addField(*impl_, std::move(f));
}

int Window::menu(int row, int col, int width, std::vector<std::string> items, Attr attr,
                 Attr barAttr) {
  FieldDef f = makeField(FieldKind::Menu);
  f.row = row;
  f.col = col;
  // The rows are counted before items is moved from; after the move the count could not be relied
  // on.
  f.rows = static_cast<int>(items.size());
  f.cols = width;
  f.items = std::move(items);
  f.attr = attr;
  f.barAttr = barAttr;
  return addField(*impl_, std::move(f));
}

int Window::list(int row, int col, int rows, int cols, Attr attr, Attr barAttr) {
  // A list stores no items, just its area and colours. ListRow reports the selected row, and
  // SetListRow keeps it within 1 to rows.
  FieldDef f = makeField(FieldKind::List);
  f.row = row;
  f.col = col;
  f.rows = rows;
  f.cols = cols;
  f.attr = attr;
  f.barAttr = barAttr;
  return addField(*impl_, std::move(f));
}

int Window::display(int row, int col, int width, ValueFn value, std::optional<Attr> attr) {
  // Display is the one kind that visitable rejects, so AcceptField passes over it; DisplayFields
  // and DisplayField redraw it on request.
  FieldDef f = makeField(FieldKind::Display);
  f.row = row;
  f.col = col;
  f.cols = width;
  f.value = std::move(value);
  f.attr = attr.value_or(0);
  f.hasAttr = attr.has_value();
  return addField(*impl_, std::move(f));
}

}  // namespace talvorin
