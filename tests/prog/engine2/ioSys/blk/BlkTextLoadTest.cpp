// Reading BLK text: value conversion, lexing rules, parse errors and directives.
#include "blkTestSupport.h"

#include "engine2/ioSys/dataBlockNM.h"

#include <gtest/gtest.h>

#include "support/testProcess.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifdef VN_SANITIZE
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
struct ValueCase
{
  // The table's texts have no line end, so each value is also ended by the end of the text.
  const char *statement; // one parameter statement named v
  bool ok;
  // Compared just for accepted texts, and null for refused ones. A string's saved form includes
  // its quotes.
  const char *saved; // the value as the writer writes it back
};

// Every type of the value table: accepted texts, the value they give, and texts that are refused.
const ValueCase value_cases[] = {
    {"v:i=0x10", true, "16"},
    {"v:i=010", true, "8"},
    {"v:i=12   ", true, "12"},
    {"v:i=\"12 \"", false, nullptr},
    {"v:i=12abc", false, nullptr},
    {"v:i=;", false, nullptr},
    {"v:i=4294967296", true, "2147483647"},
    {"v:i=-99999999999", true, "-2147483648"},
    {"v:r=1.5", true, "1.5"},
    {"v:r=1e3", true, "1000"},
    {"v:r=1.5x", false, nullptr},
    {"v:p2=1, -2.5", true, "1, -2.5"},
    {"v:p2=1", false, nullptr},
    {"v:p3=1,2,3", true, "1, 2, 3"},
    {"v:p3=1,2", false, nullptr},
    {"v:p4=1 , 2 , 3 , 4", true, "1, 2, 3, 4"},
    {"v:ip2=0x10, -3", true, "16, -3"},
    {"v:ip3=1, 2", false, nullptr},
    {"v:ip3=1, 2, 3", true, "1, 2, 3"},
    {"v:b=On", true, "yes"},
    {"v:b=TRUE", true, "yes"},
    {"v:b=0", true, "no"},
    {"v:b=off", true, "no"},
    {"v:b=maybe", false, nullptr},
    {"v:c=255,0,0", true, "255, 0, 0, 255"},
    {"v:c=1, 2, 3, 4", true, "1, 2, 3, 4"},
    {"v:c=256, 0, 0", true, "0, 0, 0, 255"},
    {"v:c=1,2", false, nullptr},
    {"v:m=[[1, 0, 0] [0, 1, 0] [0, 0, 1] [10, 20, 30]]", true,
     "[[1, 0, 0] [0, 1, 0] [0, 0, 1] [10, 20, 30]]"},
    {"v:m=[[1, 2, 3] [4, 5, 6] [7, 8, 9] [10, 11]]", false, nullptr},
    {"v:i64=78187493530", true, "78187493530"},
    {"v:i64=-5", true, "-5"},
    {"v:i64=x", false, nullptr},
    {"v:t=any text at all", true, "\"any text at all\""},
};

// Works on a tree with a single parameter: the text from the first '=' up to the final CR LF is
// the value.
std::string saved_value(const DataBlock &blk)
{
  std::string t = blk_text(blk);
  const size_t eq = t.find('=');
  // The 3 stands for the '=' and the two line end bytes. For "v:i=16\r\n" the size is 8 and eq is
  // 3, so 8 - 3 - 3 = 2 characters remain: "16".
  return eq == std::string::npos ? "" : t.substr(eq + 1, t.size() - eq - 3);
}
} // namespace

TEST(BlkTextLoadTest, valueConversionTable)
{
  DataBlockSwitches sw;
  // Some rules the table fixes: integers take the C prefixes (010 is 8) and stop at the 32-bit
  // limits instead of wrapping, while a colour part keeps its low eight bits (256 becomes 0) and a
  // missing alpha is 255. Spaces after an unquoted number are dropped, but inside quotes they make
  // it invalid.
  for (const ValueCase &c : value_cases)
  {
    SCOPED_TRACE(c.statement);
    DataBlock blk;
    EngineLogCapture log;
    EXPECT_EQ(load_blk(blk, c.statement), c.ok);
    // The tree's own state has to agree with the result of the load.
    EXPECT_EQ(blk.isValid(), c.ok);
    if (c.ok)
      EXPECT_EQ(saved_value(blk), c.saved);
    else
    {
      // A refused value logs two messages: one from the parser and one from the conversion, which
      // names the line.
      EXPECT_TRUE(log.contains("DataBlockParser: invalid value")) << log.text();
      EXPECT_TRUE(log.contains(" value in line ")) << log.text();
    }
  }
}

TEST(BlkTextLoadTest, storedValuesOfColourMatrixAndInt64)
{
  DataBlockSwitches sw;
  DataBlock blk;
  ASSERT_TRUE(
      load_blk(blk, "c:c=255,0,0\nd:c=255,0,0,128\nm:m=[[1,2,3] [4,5,6] [7,8,9] [10,11,12]]\nn:i64=-5\n"));
  // The parts are packed with alpha in the top byte, then red, green and blue: 255,0,0 with the
  // default alpha gives FF FF 00 00, and an alpha of 128 gives 80 on top.
  EXPECT_EQ(blk.getE3dcolor(0).u, 0xFFFF0000u);
  EXPECT_EQ(blk.getE3dcolor(1).u, 0x80FF0000u);
  const TMatrix m = blk.getTm(2);
  // Each bracketed group is one row of m, so [4,5,6] is m[1] and its last number is m[1][2].
  EXPECT_EQ(m.m[0][0], 1.f);
  EXPECT_EQ(m.m[1][2], 6.f);
  EXPECT_EQ(m.m[3][0], 10.f);
  EXPECT_EQ(blk.getInt64(3), -5);
}

TEST(BlkTextLoadTest, invalidValueMessageNamesTypeLineAndFile)
{
  DataBlockSwitches sw;
  DataBlock blk;
  EngineLogCapture log;
  EXPECT_FALSE(load_blk(blk, "a:i=1\n\nb:b=maybe\n", "cfg/x.blk"));
  EXPECT_TRUE(log.contains("invalid boolean value in line 3 of 'cfg/x.blk': 'maybe'")) << log.text();
  EXPECT_TRUE(log.contains("DataBlockParser: invalid value 'maybe' at line 3 of file 'cfg/x.blk'"))
      << log.text();
  // What was read before the failure stays in the block.
  EXPECT_EQ(blk.getInt("a", 0), 1);
}

namespace
{
// Compiles a small locale whose numbers use a decimal comma into dir/comma with localedef (from the
// Debian "locales" sources), so the test does not depend on which locales the machine has generated.
// The locale's name for newlocale() once LOCPATH points at dir; empty when localedef failed.
std::string make_comma_locale(const TestTempDir &dir)
{
  std::string source;
  // Every category but LC_NUMERIC is copied from POSIX, so the number format is the one thing that
  // differs.
  for (const char *category :
       {"LC_CTYPE", "LC_COLLATE", "LC_MONETARY", "LC_TIME", "LC_MESSAGES", "LC_PAPER", "LC_NAME",
        "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
    source += std::string(category) + "\ncopy \"POSIX\"\nEND " + category + "\n";
  source += "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
  write_file(dir / "comma.def", source);
  // Exit status 1 means warnings only (POSIX defines no data for some categories); the files are written.
  const int rc = testRunProgram({"localedef", "-i", dir / "comma.def", "-f", "ANSI_X3.4-1968", dir / "comma"},
                                dir / "localedef.log");
  // Status 1 is accepted, so the exit status alone does not prove that the locale was written; the
  // file has to be there as well.
  return (rc == 0 || rc == 1) && std::filesystem::exists(dir / "comma/LC_NUMERIC") ? "comma" : "";
}
} // namespace

TEST(BlkTextLoadTest, numbersIgnoreTheProcessLocale)
{
  TestTempDir dir;
  const std::string name = make_comma_locale(dir);
  ASSERT_FALSE(name.empty()) << read_file(dir / "localedef.log");
  // The text is copied because setenv may invalidate the pointer that getenv returned. The pointer
  // itself is later just tested for null, to tell an unset variable from an empty one.
  const char *oldLocPath = getenv("LOCPATH");
  const std::string savedLocPath = oldLocPath ? oldLocPath : "";
  setenv("LOCPATH", dir.path().c_str(), 1);
#ifdef VN_SANITIZE
  // The C library keeps the locale path it read from LOCPATH for as long as the process lives.
  __lsan_disable();
#endif
  // LOCPATH is needed during this call alone, so the environment is put back right after it,
  // before an assertion can leave the test.
  locale_t loc = newlocale(LC_NUMERIC_MASK, name.c_str(), (locale_t)0);
#ifdef VN_SANITIZE
  __lsan_enable();
#endif
  if (oldLocPath)
    setenv("LOCPATH", savedLocPath.c_str(), 1);
  else
    unsetenv("LOCPATH");
  ASSERT_NE(loc, (locale_t)0);

  // Switches the locale of this thread alone. Up to the switch back, results are just stored and
  // not asserted, because a failed ASSERT returns at once and would leave the comma locale on for
  // later tests.
  locale_t prev = uselocale(loc);
  char probe[16];
  snprintf(probe, sizeof(probe), "%.1f", 1.5);
  DataBlockSwitches sw;
  DataBlock blk;
  // Loading and saving both run under the comma locale. The p2 value is the sharper case, as a
  // comma also separates its parts.
  const bool ok = load_blk(blk, "r:r=1.5\np:p2=0.25, 2.5\n");
  const std::string saved = blk_text(blk);
  // Has to come before freelocale, since a locale still in use by a thread must not be freed.
  uselocale(prev);
  freelocale(loc);
  ASSERT_STREQ(probe, "1,5"); // the C library itself does use the comma here
  ASSERT_TRUE(ok);
  EXPECT_EQ(blk.getReal(0), 1.5f);
  EXPECT_EQ(saved, "r:r=1.5\r\np:p2=0.25, 2.5\r\n");
}

TEST(BlkTextLoadTest, statementsSeparatorsAndComments)
{
  DataBlockSwitches sw;
  DataBlock blk;
  // A quoted value ends at its closing quote, so u can follow s on the same line without a
  // separator. An unquoted value runs on to a ';', a line end or a comment that ends the line.
  ASSERT_TRUE(load_blk(blk, "a:i=1; b:i=2\n"
                            "s:t=\"x\" u:t='y'\n"
                            "c:t=value // comment\n"
                            "d:t=left /* gone */ right\n"
                            "e:t=cut /* comment runs\n on */ f:i=6\n"
                            "/* nested /* comment */ still */ g:i=7\n"
                            "blk\n{\n  h:i=8\n}\n"));
  EXPECT_EQ(blk.getInt("a", 0), 1);
  EXPECT_EQ(blk.getInt("b", 0), 2);
  EXPECT_STREQ(blk.getStr("s", ""), "x");
  EXPECT_STREQ(blk.getStr("u", ""), "y");
  EXPECT_STREQ(blk.getStr("c", ""), "value");
  // The comment goes but the spaces on both sides of it stay, hence two.
  EXPECT_STREQ(blk.getStr("d", ""), "left  right");
  // This comment contains a line break, so it ends the value, and the space before it is trimmed.
  // That is why f on the same source line is a statement of its own.
  EXPECT_STREQ(blk.getStr("e", ""), "cut");
  EXPECT_EQ(blk.getInt("f", 0), 6);
  EXPECT_EQ(blk.getInt("g", 0), 7);
  ASSERT_EQ(blk.blockCount(), 1);
  EXPECT_EQ(blk.getBlock(0)->getInt("h", 0), 8);
}

TEST(BlkTextLoadTest, twoUnquotedValuesOnOneLineMakeOneInvalidValue)
{
  DataBlockSwitches sw;
  DataBlock blk;
  EngineLogCapture log;
  EXPECT_FALSE(load_blk(blk, "a:i=1 b:i=2\n"));
  // No ';' stands between the two, so the value of a is everything up to the line end.
  EXPECT_TRUE(log.contains("'1 b:i=2'")) << log.text();
}

TEST(BlkTextLoadTest, quotedStringsEscapesAndMultiLine)
{
  DataBlockSwitches sw;
  DataBlock blk;
  ASSERT_TRUE(load_blk(blk, "a:t=\"t~tn~nr~r q~\" a~' ~~ ~x\"\n"
                            "b:t='say \"hi\"'\n"
                            "c:t=\"\"\"\r\nline1\r\nline2\n\"\"\"\n"
                            "d:t='''inline ' quote'''\n"
                            "\"quoted name\":i=1\n"));
  // A tilde with t, n or r gives the control character, and before a quote or another tilde it
  // gives that character. Before any other letter, as in "~x", the tilde is dropped.
  EXPECT_STREQ(blk.getStr("a", ""), "t\tn\nr\r q\" a' ~ x");
  EXPECT_STREQ(blk.getStr("b", ""), "say \"hi\"");
  // In a triple-quoted string the line break after the opening quotes and the one before the
  // closing quotes are not part of the value, and CR LF becomes LF.
  EXPECT_STREQ(blk.getStr("c", ""), "line1\nline2");
  // A single quote inside triple quotes does not close the string, and text may begin right after
  // the opening quotes.
  EXPECT_STREQ(blk.getStr("d", ""), "inline ' quote");
  EXPECT_EQ(blk.getInt("quoted name", 0), 1);
}

TEST(BlkTextLoadTest, whiteSpaceAndCommentsOnlyIsAnEmptyValidTree)
{
  DataBlockSwitches sw;
  DataBlock blk;
  // The last byte, 0x1A, is the old DOS end-of-file mark; it has to pass without a syntax error.
  ASSERT_TRUE(load_blk(blk, "  \t\r\n// nothing\n/* at */\n\x1a"));
  EXPECT_TRUE(blk.isValid());
  EXPECT_EQ(blk.paramCount(), 0);
  EXPECT_EQ(blk.blockCount(), 0);
}

TEST(BlkTextLoadTest, textStopsAtFirstZeroByte)
{
  DataBlockSwitches sw;
  DataBlock blk;
  // The length is given because the constructor would otherwise stop at the zero byte. The count
  // is 6 + 1 + 6 = 13.
  const std::string text("a:i=1\n\0b:i=2\n", 13);
  ASSERT_TRUE(load_blk(blk, text));
  EXPECT_EQ(blk.paramCount(), 1);
}

TEST(BlkTextLoadTest, parseErrorsAreReportedWithFileLineAndText)
{
  struct ErrorCase
  {
    // The message is the whole text between the position and the closing colon.
    const char *text, *message;
  };
  const ErrorCase cases[] = {
      {"a{\n", "unexpected EOF"},
      {"}\n", "unexpected '}' in top block"},
      {"a:t=\"open\n", "unclosed string"},
      {"a:t=\"tilde~", "unclosed string"},
      {"a:t='''never closed\n", "unexpected EOF"},
      {"a:q=1\n", "unknown type"},
      {"a:I=1\n", "unknown type"},
      {"a:=1\n", "expected type identifier"},
      {"a:i 1\n", "expected '='"},
      {"a:i=\n1\n", "unexpected CR/LF"},
      {"a b\n", "syntax error"},
      {"=\n", "expected identifier"},
      {"/* open\n", "unexpected EOF inside comment"},
      {"a{}\n;\n", "expected identifier"},
      {"a:i=1;;\n", "expected identifier"},
      {"a:t=x /* open\n", "unclosed string"},
  };
  DataBlockSwitches sw;
  for (const ErrorCase &c : cases)
  {
    SCOPED_TRACE(c.text);
    DataBlock blk;
    EngineLogCapture log;
    EXPECT_FALSE(load_blk(blk, c.text));
    EXPECT_FALSE(blk.isValid());
    // The colon and line break pin the end of the message, so "unexpected EOF" is not satisfied by
    // "unexpected EOF inside comment".
    EXPECT_TRUE(log.contains(std::string(": ") + c.message + ":\n")) << log.text();
  }

  DataBlock blk;
  EngineLogCapture log;
  EXPECT_FALSE(load_blk(blk, "a:i=1\nb:i 2\n", "cfg/e.blk"));
  // The report gives the line number and then, after an empty line, the source line itself.
  EXPECT_TRUE(log.contains("BLK error 'cfg/e.blk',2: expected '=':\n\nb:i 2\n")) << log.text();
  EngineLogCapture log2;
  // With a null name the report says <unknown>.
  EXPECT_FALSE(blk.loadTextBytes("x y", 3, nullptr));
  EXPECT_TRUE(log2.contains("BLK error '<unknown>',1: syntax error:")) << log2.text();
}

TEST(BlkTextLoadTest, aLongLineIsReportedByItsStartAndTheBytesAroundTheError)
{
  DataBlockSwitches sw;
  const std::string filler(50000, 'x');
  // The start is the 5 bytes of a:t=" and 91 filler bytes, 96 in all, and then the mark for the
  // part left out.
  const std::string head = "a:t=\"" + std::string(91, 'x') + " ... ";
  struct Case
  {
    const char *what;
    std::string text;
    std::string start, around, end; // how the report's line starts, what it holds, how it ends
  } cases[] = {
      {"unclosed string at the end", "a:t=\"" + filler + "\n", head, std::string(128, 'x'), "xx"},
      {"error in the middle", "a:t=\"" + filler + "\" b:i 2 c:i=3" + filler + "\n", head, "x\" b:i 2 c:i=3x",
       "x ..."},
      // A cut never splits a character: 'é' is two bytes, the head ends before the one it would split.
      {"two-byte characters", "a:t=\"" + std::string(91, 'y') + "\xC3\xA9" + filler + "\n",
       "a:t=\"" + std::string(91, 'y') + " ... ", std::string(128, 'x'), "xx"},
  };
  for (const Case &c : cases)
  {
    DataBlock blk;
    EngineLogCapture log;
    EXPECT_FALSE(load_blk(blk, c.text));
    const std::string text = log.text();
    // The quoted line begins after the first ":\n\n". The search for its end starts at the last
    // byte but one, so a line break that is the log's final byte is not taken for the end.
    const size_t from = text.find(":\n\n"), to = text.rfind('\n', text.size() - 2);
    ASSERT_NE(from, std::string::npos) << c.what;
    const std::string line = text.substr(from + 3, to - from - 3);
    // A reverse search limited to position 0 matches at the start or not at all, so this is a
    // prefix test.
    EXPECT_EQ(line.rfind(c.start, 0), 0u) << c.what << "\n" << line;
    EXPECT_NE(line.find(c.around), std::string::npos) << c.what << "\n" << line;
    EXPECT_EQ(line.compare(line.size() - c.end.size(), c.end.size(), c.end), 0) << c.what << "\n" << line;
    // Start, mark and 128 bytes around the error make 96 + 5 + 128 = 229, so 240 leaves room for
    // little more than a closing mark, while the source lines have over 50000 bytes.
    EXPECT_LE(line.size(), 240u) << c.what;
  }
}

TEST(BlkTextLoadTest, parseErrorIsFatalWithTheSwitchOn)
{
  DataBlockSwitches sw;
  DataBlock::fatalIfLoadFails = true;
  // The load runs in a child process, so the fatal error ends the child and its error output is
  // matched here.
  EXPECT_DEATH(
      {
        DataBlock blk;
        load_blk(blk, "a b\n");
      },
      "syntax error");
}

TEST(BlkTextLoadTest, sourceNameWithoutFileNameIsTextLabel)
{
  DataBlockSwitches sw;
  DataBlock blk;
  ASSERT_TRUE(blk.loadTextBytes("a:i=1", 5, nullptr));
  // Without a name the text itself serves as the label, after "BLK" and a line break.
  EXPECT_STREQ(blk.messageFileName(), "BLK\na:i=1");
  ASSERT_TRUE(blk.loadTextBytes("a:i=1", 5, "n.blk"));
  EXPECT_STREQ(blk.messageFileName(), "n.blk");
  // Zero bytes of text give a valid tree without parameters, not an error.
  ASSERT_TRUE(blk.loadTextBytes("", 0, "n.blk"));
  EXPECT_TRUE(blk.isValid());
  EXPECT_EQ(blk.paramCount(), 0);
}

TEST(BlkTextLoadTest, repeatedNamesWithIntAndInt64LoadButOtherTypesClash)
{
  DataBlockSwitches sw;
  DataBlock blk;
  // The two integer types may share a name, and both parameters are kept. With other types the
  // second one is refused and the message names the type of the first.
  EXPECT_TRUE(load_blk(blk, "a:i=1\na:i64=2\n"));
  EXPECT_EQ(blk.paramCount(), 2);
  EngineLogCapture log;
  EXPECT_FALSE(load_blk(blk, "a:i=1\na:t=x\n"));
  EXPECT_TRUE(log.contains("BLK param 'a' already exists with type: TYPE_INT in file <test.blk>"))
      << log.text();
}

TEST(BlkTextLoadTest, deepBlockNestingIsALoadErrorNotACrash)
{
  DataBlockSwitches sw;
  std::string text;
  // None of these blocks is closed, so the expected message also shows that the depth limit stops
  // the load before the end of the text is reached. Without a limit, a recursive parser could run
  // out of stack here.
  for (int i = 0; i < 100000; i++) text += "a{";
  DataBlock blk;
  EngineLogCapture log;
  EXPECT_FALSE(load_blk(blk, text));
  EXPECT_TRUE(log.contains("blocks nested too deeply")) << log.text().substr(0, 300);

  std::string ok_text;
  // The limit must still let 200 levels through. The same tree is used again, so this also loads
  // after a failed load.
  for (int i = 0; i < 200; i++) ok_text += "a{";
  ok_text += std::string(200, '}');
  EXPECT_TRUE(load_blk(blk, ok_text));
}
