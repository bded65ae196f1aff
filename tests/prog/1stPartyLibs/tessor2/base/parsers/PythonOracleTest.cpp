// Checks the bencode writer and both readers against independent implementations: python3-libtorrent's
// bencode and Python's json module (run under /usr/bin/python3, where python3-libtorrent imports).
#include "tessor2/base/TsBencoder.h"
#include "tessor2/base/TsJson.h"

#include "parserTestUtil.h"
#include "support/TestTempDir.h"
#include "support/testProcess.h"
#include "testPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace
{
const std::string kFixtures = kParsersFixtureDir;

// Runs an oracle script under /usr/bin/python3 and returns the lines it printed (none when it failed).
std::vector<std::string> runLines(const TestTempDir &dir, const std::string &script,
                                  const std::vector<std::string> &args)
{
  std::vector<std::string> argv = {"/usr/bin/python3", kFixtures + "/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string out = dir / (script + ".out");
  std::vector<std::string> lines;
  // A failed script is recorded without ending the test, so callers must check the number of lines
  // before they index into them.
  EXPECT_EQ(testRunProgram(argv, out, 60000), 0) << script;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Turns pairs of hex digits into bytes, so "6162" gives "ab". An odd last digit is ignored, and a
// pair that does not start with a hex digit makes std::stoi throw.
std::string unhex(std::string_view h)
{
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

// Builds random value trees from a seed. The generator's sequence is fixed by the C++ standard and
// pick() uses a plain remainder, so a failing tree can be made again from the same seed.
class TreeMaker
{
public:
  explicit TreeMaker(unsigned seed) : rng_(seed) {}

  void make(TsParserVal &v, int depth)
  {
    // Lists and dictionaries are kinds 3 and up, so from depth 4 on only integers, booleans and
    // byte strings are drawn. This bound is what ends the recursion.
    int kind = pick(depth < 4 ? 5 : 3);
    switch (kind)
    {
    case 0:
      // Half the integers span all 64 bits, negative ones included; the others lie between -1000
      // and 1000, so short numbers are covered too.
      v.setInt(pick(2) ? int64_t(rng_()) : int64_t(pick(2001)) - 1000);
      break;
    case 1:
      v.setBool(pick(2));
      break;
    case 2:
      v.setBytes(bytes());
      break;
    case 3:
    {
      TsParserVal::Array items(pick(5));
      for (auto &item : items) make(item, depth + 1);
      v.setArray(std::move(items));
      break;
    }
    default:
    {
      v.setDict({});
      for (int i = pick(5); i > 0; --i) make(v.dictMember(bytes()), depth + 1);
    }
    }
  }

private:
  // n must be above zero; the result runs from 0 to n - 1.
  int pick(int n) { return int(rng_() % uint64_t(n)); }
  std::string bytes()
  {
    std::string s(pick(12), '\0');
    // About two bytes in three are letters from a to d, and the rest can have any value, so
    // strings also hold zeros, quotes and invalid UTF-8. The length is 0 to 11.
    for (char &c : s) c = char(pick(3) ? 'a' + pick(4) : pick(256));
    return s;
  }
  std::mt19937_64 rng_;
};

// The tree as a Python literal for ast.literal_eval.
std::string pythonLiteral(const TsParserVal &v)
{
  auto bytes = [](const std::string &b)
  {
    std::string s = "b'";
    char buf[8];
    // Every byte is escaped, so "ab" becomes b'\x61\x62'. No quote or line feed in the data can
    // end the literal or break the rule of one tree per line.
    for (unsigned char c : b) std::snprintf(buf, sizeof(buf), "\\x%02x", c), s += buf;
    return s + "'";
  };
  if (v.isBool()) return v.getBool() ? "True" : "False";
  if (v.isInt()) return std::to_string(v.getInt());
  if (v.isString()) return bytes(v.getBytes());
  std::string s;
  if (v.isList())
  {
    // Python accepts the comma after the last item, so no separator logic is needed, and an empty
    // list still comes out as [].
    for (const auto &item : v.getArray()) s += pythonLiteral(item) + ",";
    return "[" + s + "]";
  }
  for (const auto &[k, m] : v.getDict()) s += bytes(k) + ":" + pythonLiteral(m) + ",";
  return "{" + s + "}";
}
} // namespace

TEST(PythonOracleTest, bencodeWriterMatchesLibtorrentAndReadsBack)
{
  constexpr int kTrees = 1000;
  TreeMaker maker(20261214);
  std::vector<TsParserVal> trees(kTrees);
  TestTempDir dir;
  const std::string input = dir / "trees.txt";
  {
    // The inner block closes the stream, which flushes the file before the script reads it.
    std::ofstream out(input);
    for (auto &t : trees)
    {
      maker.make(t, 0);
      out << pythonLiteral(t) << "\n";
    }
  }
  std::vector<std::string> expected = runLines(dir, "bencodeOracle.py", {input});
  ASSERT_EQ(expected.size(), size_t(kTrees));
  for (int i = 0; i < kTrees; ++i)
  {
    SCOPED_TRACE(i);
    TsBencoder enc;
    enc.result = trees[i];
    std::string ours;
    ASSERT_TRUE(enc.encode(ours));
    std::string theirs = unhex(expected[i]);
    // The bytes must be identical, not just equal in meaning, so dictionary order and number
    // format count as well.
    ASSERT_EQ(ours, theirs);

    TsBencode reader;
    ASSERT_TRUE(reader.parse(theirs));
    // The reader gets libtorrent's bytes, and its result is compared with the tree that was
    // generated at the start.
    EXPECT_EQ(describe(reader.result), describe(trees[i], true));
  }
}

TEST(PythonOracleTest, jsonDocumentsFromPythonReadBackValueByValue)
{
  TestTempDir dir;
  std::vector<std::string> lines = runLines(dir, "jsonOracle.py", {"7", "1000"});
  ASSERT_EQ(lines.size(), 1000u);
  for (size_t i = 0; i < lines.size(); ++i)
  {
    // Each line holds the document in hex, a tab, and the description expected of it. Hex keeps
    // tabs and line feeds inside the document from being taken for separators.
    size_t tab = lines[i].find('\t');
    ASSERT_NE(tab, std::string::npos);
    std::string doc = unhex(std::string_view(lines[i]).substr(0, tab));
    SCOPED_TRACE(doc);
    TsJson json;
    ASSERT_TRUE(json.parse(doc));
    EXPECT_EQ(describe(json.result), lines[i].substr(tab + 1));
  }
}
