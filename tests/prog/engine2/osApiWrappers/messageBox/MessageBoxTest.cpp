/*
 * Tests the text side of message boxes, and the box call itself when there is no display. The
 * helpers turn a caption, text and flags into what a toolkit needs: valid shortened text, escaped
 * markup with numbered links, button labels, a default button and an icon name. Most checks are
 * tables of inputs and expected results, so no window is needed.
 */
#include "engine2/osApiWrappers/internal/messageBoxText.h"
#include "engine2/osApiWrappers/messageBox.h"

#include "support/engineLogCapture.h"

#include <gtest/gtest.h>

#include <stdlib.h>

using namespace message_box_internal;

TEST(MessageBoxTextTest, anchorsBecomeLinksAndEverythingElseIsEscaped)
{
  // Each anchor's address moves to links, and the markup refers to it by position, "link:0" for
  // the first, with the address kept as the title. Tag and attribute names match in either case
  // and other attributes are dropped. An anchor without a closing tag is escaped as plain text,
  // and "<abbr>" shows that a tag merely starting with a is not an anchor.
  struct Case
  {
    const char *text;
    const char *markup;
    std::vector<std::string> links;
  } cases[] = {
      {"plain & <b>not bold</b>", "plain &amp; &lt;b&gt;not bold&lt;/b&gt;", {}},
      {"See <a href=\"https://x.test/?a=1&b=2\">help</a>.",
       "See <a href=\"link:0\" title=\"https://x.test/?a=1&amp;b=2\">help</a>.",
       {"https://x.test/?a=1&b=2"}},
      {"<A id=\"one\" HREF='https://a.test'>A</A> and <a href=https://b.test>B & C</a>",
       "<a href=\"link:0\" title=\"https://a.test\">A</a> and <a href=\"link:1\" title=\"https://b.test\">B "
       "&amp; C</a>",
       {"https://a.test", "https://b.test"}},
      {"<a>no address</a>", "<a href=\"link:0\" title=\"\">no address</a>", {""}},
      {"<a href=\"x\">never closed", "&lt;a href=&quot;x&quot;&gt;never closed", {}},
      {"<abbr>x</abbr> <a", "&lt;abbr&gt;x&lt;/abbr&gt; &lt;a", {}},
      {"<a href=\"javascript:\" onclick=\"x\">\"q\"</a>",
       "<a href=\"link:0\" title=\"javascript:\">&quot;q&quot;</a>",
       {"javascript:"}},
  };
  for (const Case &c : cases)
  {
    LabelText t = label_text(c.text);
    EXPECT_EQ(t.markup, c.markup) << c.text;
    EXPECT_EQ(t.links, c.links) << c.text;
  }
  // Turns the markup's reference back into an index into links. Anything but "link:" followed by
  // digits alone gives -1, so a real address is not mistaken for an index.
  EXPECT_EQ(link_index("link:0"), 0);
  EXPECT_EQ(link_index("link:12"), 12);
  for (const char *bad : {"link:", "link:1x", "https://x.test", "", "link:-1"})
    EXPECT_EQ(link_index(bad), -1) << bad;
}

TEST(MessageBoxTextTest, longTextsAreCutToWholeCharacters)
{
  std::string cyrillic;
  // Each round adds one character of two UTF-8 bytes. The limit counts characters, so 300 are cut
  // to 255, which take 510 bytes, and no character is split.
  for (int i = 0; i < 300; i++) cyrillic += "\xD0\xB6";
  EXPECT_EQ(cut_text(cyrillic.c_str(), MAX_CAPTION_CHARS).size(), 255u * 2);
  EXPECT_EQ(cut_text(std::string(5000, 'a').c_str(), MAX_TEXT_CHARS), std::string(2047, 'a'));
  EXPECT_EQ(cut_text("short", MAX_TEXT_CHARS), "short");
  // Invalid bytes are replaced, so the toolkit always gets valid text.
  EXPECT_EQ(cut_text("a\xff"
                     "b",
                     10),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(cut_text(nullptr, 10), "");
}

TEST(MessageBoxTextTest, buttonsDefaultsAndIcons)
{
  // A default button beyond the available ones falls back to the first: asking for the second with
  // only "OK" gives 0. An unknown button set, such as 9, is shown as a single "OK", and without a
  // known icon the name is null.
  struct Case
  {
    int flags;
    std::vector<std::string> buttons;
    int defaultButton;
    const char *icon;
  } cases[] = {
      {GUI_MB_OK, {"OK"}, 0, nullptr},
      {GUI_MB_OK | GUI_MB_DEF_BUTTON_2 | GUI_MB_ICON_ERROR, {"OK"}, 0, "dialog-error"},
      {GUI_MB_OK_CANCEL | GUI_MB_DEF_BUTTON_2 | GUI_MB_ICON_WARNING, {"OK", "Cancel"}, 1, "dialog-warning"},
      {GUI_MB_YES_NO | GUI_MB_ICON_QUESTION, {"Yes", "No"}, 0, "dialog-question"},
      {GUI_MB_RETRY_CANCEL | GUI_MB_ICON_INFORMATION, {"Retry", "Cancel"}, 0, "dialog-information"},
      {GUI_MB_ABORT_RETRY_IGNORE | GUI_MB_DEF_BUTTON_3, {"Abort", "Retry", "Ignore"}, 2, nullptr},
      {GUI_MB_YES_NO_CANCEL | GUI_MB_DEF_BUTTON_2, {"Yes", "No", "Cancel"}, 1, nullptr},
      {GUI_MB_CANCEL_TRY_CONTINUE | 0x30 | 0x500, {"Cancel", "Try", "Continue"}, 0, nullptr},
      {9, {"OK"}, 0, nullptr},
  };
  for (const Case &c : cases)
  {
    std::vector<std::string> labels;
    for (const char *l : button_labels(c.flags)) labels.push_back(l);
    EXPECT_EQ(labels, c.buttons) << c.flags;
    EXPECT_EQ(default_button(c.flags), c.defaultButton) << c.flags;
    EXPECT_STREQ(icon_name(c.flags), c.icon) << c.flags;
  }
}

TEST(MessageBoxTest, withoutADisplayTheRequestIsLoggedAndNoBoxShown)
{
  // Both variables must go, as either could lead to a display, and a box that opened would wait
  // for a user.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EngineLogCapture log;
  EXPECT_EQ(os_message_box("Launcher self update failed.", "Warning", GUI_MB_OK | GUI_MB_ICON_WARNING),
            GUI_MB_FAIL);
  // The flags are logged as a decimal number, here 512 for the two combined.
  EXPECT_TRUE(log.contains("os_message_box(Launcher self update failed., Warning, 512)"));
  EXPECT_TRUE(log.contains("os_message_box: no display to show the box on"));

  // Emptied so that the last check sees only the null calls: missing text or caption is refused
  // before a display is looked for.
  log.clear();
  EXPECT_EQ(os_message_box(nullptr, "Warning", 0), GUI_MB_FAIL);
  EXPECT_EQ(os_message_box("text", nullptr, 0), GUI_MB_FAIL);
  EXPECT_TRUE(log.contains("os_message_box no text or caption"));
  EXPECT_FALSE(log.contains("no display"));
}
