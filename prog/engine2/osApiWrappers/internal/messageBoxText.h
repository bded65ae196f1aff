// Texts of the engine's message box: the label markup made from a text with anchors, the links it
// holds, the button labels of a flag set. No display is needed for any of this.
#pragma once

#include <string>
#include <vector>

namespace message_box_internal
{
// Longest caption and text shown, in characters; longer ones are cut.
inline constexpr int MAX_CAPTION_CHARS = 255;
inline constexpr int MAX_TEXT_CHARS = 2047;

// The text as valid UTF-8 (invalid bytes replaced) cut to at most max_chars characters.
std::string cut_text(const char *text, int max_chars);

struct LabelText
{
  // Pango markup: the text escaped, each anchor a link whose address is "link:<index>".
  std::string markup;
  // The address of each anchor in order of appearance (empty when it has none).
  std::vector<std::string> links;
};

// Converts a text with anchors (<a href="address">shown text</a>; tag and attribute names in any case,
// values in double or single quotes, other attributes ignored) into label markup. Everything else,
// including an anchor that is not closed, is shown as it stands.
LabelText label_text(const std::string &text);

// The index encoded in a link address made by label_text, or -1.
int link_index(const char *address);

// Button labels of the flags' layout (bits 0-3; an unknown layout shows OK).
std::vector<const char *> button_labels(int flags);
// Index of the default button (bits 4-7: 1 the second, 2 the third, else the first; the first when
// the layout has fewer buttons).
int default_button(int flags);
// Icon name of the flags (bits 8-11), or null.
const char *icon_name(int flags);
} // namespace message_box_internal
