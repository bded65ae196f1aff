// DataBlockParser: the BLK text reader behind DataBlock::loadText.
//
// Works in place on one text buffer that ends with LF, 0, 0. Include files are spliced into the buffer
// (so all positions are offsets, never pointers); the zero byte after a spliced file marks its end and
// restores the including file's name. Errors are reported once, by syntaxError, and fail the parse.
#pragma once

#include "engine2/baseUtil/tab.h"
#include "engine2/osApiWrappers/dagFile.h"

#include <cstdint>

#include <string>
#include <vector>

class DataBlock;

class DataBlockParser
{
public:
  // Deepest nesting of blocks (directive blocks count too); deeper text is refused.
  static constexpr int MAX_BLOCK_DEPTH = 256;
  // Most include files open at once.
  static constexpr int MAX_INCLUDE_DEPTH = 32;
  // Most include statements one load may execute, and most bytes they may bring in all together: a few
  // small files that include each other several times must not multiply into unbounded work.
  static constexpr int MAX_INCLUDED_FILES = 20000;
  static constexpr int64_t MAX_INCLUDED_BYTES = 64 << 20;
  // Most parameters and blocks that "@clone-last:" directives may copy in one load.
  static constexpr long MAX_CLONED_ITEMS = 1 << 18;

  // `text` ends with LF, 0, 0; the parsed range is everything up to and including that LF. `fname` names
  // the text in messages and is the base of relative include names (null: none). With
  // name_is_system_path, fname is a path the system gave (blkSystemPathName.h): its folder is kept as
  // named, and relative includes are opened there.
  DataBlockParser(Tab<char> &text, const char *fname, bool confine_includes, bool name_is_system_path);

  // Parses the text into `blk` as its top-level content. False after a reported error; a text longer than
  // the calling thread's BlkTextLimit is one.
  bool parse(DataBlock &blk)
  {
    return includeBudget >= 0 ? parseBlock(blk, true, 0) : syntaxError("text too large");
  }

private:
  struct FileEntry
  {
    std::string name;
    bool hasName;
    int savedLine;              // line number to resume at when this file's text ends
    bool inNamedFolder = false; // name is namedFolder followed by a simplified relative engine name
  };

  Tab<char> &text;
  int cur = 0;
  int end = 0;
  int line = 1;
  int lineStart = 0;
  std::vector<FileEntry> files;
  bool confineIncludes;
  std::string confinedFolder; // folder part of the loaded file's name, the root of confined includes
  // With a file name that is a system path: its text up to and including the last '/', as named.
  std::string namedFolder;
  long clonedItems = 0;
  int includedFiles = 0;
  int64_t includedBytes = 0;
  // Bytes the include files of this load may bring in all together: MAX_INCLUDED_BYTES, or what the
  // thread's BlkTextLimit leaves beside the text itself (below 0 when the text alone exceeds it).
  int64_t includeBudget = MAX_INCLUDED_BYTES;

  char at(int i) const { return i < end ? text[i] : '\0'; }
  const char *curFileName() const;
  bool syntaxError(const char *msg);

  // Lexing (blkParser.cpp).
  bool skipWhite(bool allow_crlf);
  // 1: an identifier (or quoted name) in `out`; 0: none here; -1: error reported.
  int getIdent(std::string &out);
  // skip_after: after a quoted value, skip white space and one ";" (not for include names, whose
  // statement ends at the closing quote).
  bool getValue(std::string &out, bool skip_after = true);
  bool getQuotedValue(std::string &out, bool skip_after);
  bool getUnquotedValue(std::string &out);

  // Statements (blkParserStatements.cpp).
  bool parseBlock(DataBlock &blk, bool top_level, int depth);
  bool parseIntoTemp(int depth);
  bool paramStatement(DataBlock &blk, const std::string &name);
  bool paramDirective(DataBlock &blk, const std::string &name, int type, const std::string &value);
  bool overrideParam(DataBlock &blk, const std::string &target, int ordinal, int type,
                     const std::string &value);
  bool blockStatement(DataBlock &blk, const std::string &name, int depth);
  bool includeStatement();
  // Position after the ';' that ends an include statement whose quoted name ends before p, with the
  // line breaks passed; -1 when there is none.
  int includeStatementEnd(int p, int &lines, int &line_start) const;
  // The name an include statement's value names; in_named_folder tells that it is namedFolder followed
  // by a relative engine name. False when a confined include would leave the folder.
  bool resolveIncludeName(const std::string &value, std::string &out, bool &in_named_folder);
  file_ptr_t openInclude(const std::string &name, bool in_named_folder) const;
  // Puts the included text (and its end marker) in place of the parsed text up to `to` and goes on there.
  // False when the buffer would pass the size its int positions can address.
  bool splice(int to, const char *data, int len);
};
