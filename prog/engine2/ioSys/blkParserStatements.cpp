// DataBlockParser: blocks, parameters, directives and include files of BLK text.
#include "engine2/ioSys/internal/blkParser.h"

#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/dataBlockNM.h"
#include "engine2/ioSys/internal/blkValue.h"
#include "engine2/ioSys/internal/dataBlockReport.h"
#include "engine2/ioSys/internal/dataBlockTypes.h"
#include "engine2/baseUtil/talString.h"
#include "engine2/osApiWrappers/dagFile.h"
#include "engine2/osApiWrappers/simplifyPath.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>

namespace
{
const char PREFIX_CLONE_LAST[] = "@clone-last:";
const char PREFIX_OVERRIDE[] = "@override:";
const char PREFIX_DELETE[] = "@delete:";
const char PREFIX_DELETE_ALL[] = "@delete-all:";

bool starts_with(const std::string &s, const char *prefix)
{
  return s.compare(0, strlen(prefix), prefix) == 0;
}

// Target of a directive: the name after the prefix; with `with_ordinal`, "name[n]" selects the n-th
// (from 1) item of that name and a name without brackets the first.
void split_target(const std::string &rest, bool with_ordinal, std::string &target, int &ordinal)
{
  target = rest;
  ordinal = 1;
  if (!with_ordinal) return;
  const size_t br = rest.find('[');
  if (br == std::string::npos) return;
  target = rest.substr(0, br);
  const long n = strtol(rest.c_str() + br + 1, nullptr, 10);
  ordinal = n < INT_MIN ? INT_MIN : (n > INT_MAX ? INT_MAX : int(n));
}

// Index of the n-th parameter (from 1) with the name id; -1 when there is none.
int nth_param(const DataBlock &blk, int id, int ordinal)
{
  if (id < 0 || ordinal <= 0) return -1;
  for (int i = blk.findParam(id); i >= 0; i = blk.findParam(id, i))
    if (--ordinal == 0) return i;
  return -1;
}

// Index of the n-th sub-block (from 1) with the name id; -1 when there is none.
int nth_block(const DataBlock &blk, int id, int ordinal)
{
  if (id < 0 || ordinal <= 0) return -1;
  for (int i = 0; i < blk.blockCount(); i++)
    if (blk.getBlock(i)->getBlockNameId() == id && --ordinal == 0) return i;
  return -1;
}

long count_items(const DataBlock &blk)
{
  long n = blk.paramCount() + blk.blockCount();
  for (int i = 0; i < blk.blockCount(); i++) n += count_items(*blk.getBlock(i));
  return n;
}

bool has_dotdot_part(const std::string &name)
{
  size_t start = 0;
  for (;;)
  {
    size_t sep = name.find_first_of("/\\", start);
    std::string part = name.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    if (part == "..") return true;
    if (sep == std::string::npos) return false;
    start = sep + 1;
  }
}
} // namespace

bool DataBlockParser::parseBlock(DataBlock &blk, bool top_level, int depth)
{
  if (depth > MAX_BLOCK_DEPTH) return syntaxError("blocks nested too deeply");
  if (!skipWhite(true)) return false;
  std::string name;
  for (;;)
  {
    if (cur >= end) return top_level ? true : syntaxError("unexpected EOF");
    if (text[cur] == '}')
    {
      if (top_level) return syntaxError("unexpected '}' in top block");
      cur++;
      return true;
    }
    const int r = getIdent(name);
    if (r < 0) return false;
    if (r == 0) return syntaxError("expected identifier");
    if (!skipWhite(true)) return false;
    if (cur >= end) return syntaxError("unexpected EOF");
    bool ok;
    if (text[cur] == '{')
    {
      cur++;
      ok = blockStatement(blk, name, depth);
    }
    else if (text[cur] == ':')
    {
      cur++;
      ok = paramStatement(blk, name);
    }
    else if (strcasecmp(name.c_str(), "include") == 0)
      ok = includeStatement();
    else
      return syntaxError("syntax error");
    if (!ok || !skipWhite(true)) return false;
  }
}

bool DataBlockParser::parseIntoTemp(int depth)
{
  DataBlock tmp(main_allocator, DataBlock::defaultNameMapSizeCode);
  return parseBlock(tmp, false, depth + 1);
}

bool DataBlockParser::paramStatement(DataBlock &blk, const std::string &name)
{
  std::string letters, value;
  const int r = getIdent(letters);
  if (r < 0) return false;
  if (r == 0) return syntaxError("expected type identifier");
  const int type = blk_internal::type_from_letters(letters.c_str());
  if (type < 0) return syntaxError("unknown type");
  if (!skipWhite(true)) return false;
  if (cur >= end) return syntaxError("unexpected EOF");
  if (text[cur] != '=') return syntaxError("expected '='");
  cur++;
  if (!skipWhite(false)) return false;
  if (cur >= end) return syntaxError("unexpected EOF");
  if (text[cur] == '\r' || text[cur] == '\n' || text[cur] == '\0') return syntaxError("unexpected CR/LF");
  if (!getValue(value)) return false;

  if (name.empty() || name[0] != '@' || name == "@include" || starts_with(name, "@comment"))
  {
    const char *fn = curFileName();
    if (blk.addParam(name.c_str(), type, value.c_str(), line, fn ? fn : "<unknown>") < 0)
    {
      DATABLOCK_LOGERR("DataBlockParser: invalid value '%s' at line %d of file '%s'", value.c_str(), line,
                       fn ? fn : "<unknown>");
      return false;
    }
    return true;
  }
  return paramDirective(blk, name, type, value);
}

bool DataBlockParser::paramDirective(DataBlock &blk, const std::string &name, int type,
                                     const std::string &value)
{
  std::string target;
  int ordinal;
  if (starts_with(name, PREFIX_OVERRIDE))
  {
    split_target(name.substr(strlen(PREFIX_OVERRIDE)), true, target, ordinal);
    return overrideParam(blk, target, ordinal, type, value);
  }
  if (starts_with(name, PREFIX_DELETE))
  {
    split_target(name.substr(strlen(PREFIX_DELETE)), true, target, ordinal);
    const int i = nth_param(blk, blk.getNameId(target.c_str()), ordinal);
    if (i < 0)
      DATABLOCK_LOGERR("cannot find param %s (ordinal %d) for deletion", target.c_str(), ordinal);
    else
      blk.removeParam(i);
    return true;
  }
  if (starts_with(name, PREFIX_DELETE_ALL))
  {
    const int id = blk.getNameId(name.c_str() + strlen(PREFIX_DELETE_ALL));
    for (int i = blk.paramCount() - 1; id >= 0 && i >= 0; i--)
      if (blk.getParamNameId(i) == id) blk.removeParam(i);
    return true;
  }
  return true; // "@clone-last:" and unknown "@" names on parameters are read and ignored
}

bool DataBlockParser::overrideParam(DataBlock &blk, const std::string &target, int ordinal, int type,
                                    const std::string &value)
{
  const int id = blk.getNameId(target.c_str());
  const int i = nth_param(blk, id, ordinal);
  if (i < 0)
  {
    DATABLOCK_LOGERR("cannot find param <%s> (ordinal %d) for override", target.c_str(), ordinal);
    return true;
  }
  const char *fn = curFileName();
  if (!fn) fn = "<unknown>";
  const int have = blk.params[i].type();
  if (type == have)
  {
    const int j = blk.addParam(target.c_str(), type, value.c_str(), line, fn);
    if (j < 0) return true;
    const int words = datablock_internal::complex_words(type);
    if (words)
      memcpy(&blk.complexParams[blk.params[i].value.i], &blk.complexParams[blk.params[j].value.i],
             sizeof(uint32_t) * words);
    else
      blk.params[i].value = blk.params[j].value;
    blk.removeParam(j);
    return true;
  }
  if (!DataBlock::allowTypeChangeOnSet)
  {
    DATABLOCK_LOGERR("different types (%d != %d) of param <%s> (ordinal %d) for override", type, have,
                     target.c_str(), ordinal);
    return true;
  }
  for (int k = blk.paramCount() - 1; k >= i; k--)
    if (blk.getParamNameId(k) == id) blk.removeParam(k);
  if (datablock_internal::complex_words(type))
  {
    if (blk.addParam(target.c_str(), type, value.c_str(), line, fn) < 0)
    {
      DATABLOCK_LOGERR("DataBlockParser: invalid value '%s' at line %d of file '%s'", value.c_str(), line,
                       fn);
      return false;
    }
    return true;
  }
  blk.params.insertPlaceholder(i);
  const int j = blk.addParam(target.c_str(), type, value.c_str(), line, fn);
  if (j < 0)
  {
    blk.params.remove(i);
    return true;
  }
  blk.params.moveInto(i, j);
  return true;
}

bool DataBlockParser::blockStatement(DataBlock &blk, const std::string &name, int depth)
{
  if (name.empty() || name[0] != '@')
  {
    DataBlock *nb = blk.addNewBlock(name.c_str());
    return nb ? parseBlock(*nb, false, depth + 1) : parseIntoTemp(depth);
  }
  std::string target;
  int ordinal;
  if (starts_with(name, PREFIX_CLONE_LAST))
  {
    const std::string new_name = name.substr(strlen(PREFIX_CLONE_LAST));
    DataBlock *last = blk.blockCount() ? blk.getBlock(blk.blockCount() - 1) : nullptr;
    if (last)
    {
      // Every clone copies a whole subtree: a few lines of text must not multiply into unbounded memory.
      clonedItems += count_items(*last) + 1;
      if (clonedItems > MAX_CLONED_ITEMS) return syntaxError("too many blocks copied by @clone-last");
    }
    DataBlock *nb = last ? blk.addNewBlock(last, new_name.c_str()) : blk.addNewBlock(new_name.c_str());
    return nb ? parseBlock(*nb, false, depth + 1) : parseIntoTemp(depth);
  }
  if (starts_with(name, PREFIX_OVERRIDE))
  {
    split_target(name.substr(strlen(PREFIX_OVERRIDE)), true, target, ordinal);
    const int i = nth_block(blk, blk.getNameId(target.c_str()), ordinal);
    if (i >= 0) return parseBlock(*blk.getBlock(i), false, depth + 1);
    DATABLOCK_LOGERR("cannot find block <%s> (ordinal %d) for override", target.c_str(), ordinal);
    return parseIntoTemp(depth);
  }
  if (starts_with(name, PREFIX_DELETE))
  {
    split_target(name.substr(strlen(PREFIX_DELETE)), true, target, ordinal);
    const int i = nth_block(blk, blk.getNameId(target.c_str()), ordinal);
    if (i >= 0)
      blk.destroyBlockAt(i);
    else
      DATABLOCK_LOGERR("cannot find block %s (ordinal %d) for deletion", target.c_str(), ordinal);
    return parseIntoTemp(depth);
  }
  if (starts_with(name, PREFIX_DELETE_ALL))
  {
    const int id = blk.getNameId(name.c_str() + strlen(PREFIX_DELETE_ALL));
    for (int i = blk.blockCount() - 1; id >= 0 && i >= 0; i--)
      if (blk.getBlock(i)->getBlockNameId() == id) blk.destroyBlockAt(i);
    return parseIntoTemp(depth);
  }
  return parseIntoTemp(depth);
}

bool DataBlockParser::resolveIncludeName(const std::string &value, std::string &out, bool &in_named_folder)
{
  in_named_folder = false;
  if (confineIncludes)
  {
    // Only names below the including file's folder: nothing absolute, no drive, no "..".
    if (value.empty() || value[0] == '/' || value[0] == '\\' || value.find(':') != std::string::npos ||
        has_dotdot_part(value))
      return false;
  }
  else
  {
    String fn(value.c_str());
    if (DataBlock::includeFileResolver && DataBlock::includeFileResolver->resolveIncludeFile(fn))
    {
      out = fn.str();
      return true;
    }
  }
  out.clear();
  const FileEntry &including_file = files.back();
  if (including_file.inNamedFolder && !value.empty() && value[0] != '/' && value[0] != '\\')
  {
    // Below the folder the system named, as it is named: the including file's own folder below it,
    // then the value, simplified as the engine's names are.
    const std::string_view rel = std::string_view(including_file.name).substr(namedFolder.size());
    const size_t sep = rel.rfind('/');
    std::string joined(sep == std::string_view::npos ? std::string_view() : rel.substr(0, sep + 1));
    joined += value;
    simplify_path(joined.data());
    joined.resize(strlen(joined.c_str()));
    out = namedFolder + joined;
    in_named_folder = true;
    return true;
  }
  if (value.empty() || (value[0] != '/' && value[0] != '\\'))
  {
    const char *including = curFileName();
    const char *sep = nullptr;
    for (const char *p = including; p && *p; p++)
      if (*p == '/' || *p == '\\' || *p == ':') sep = p;
    if (sep) out.assign(including, sep + 1);
  }
  out += value;
  return true;
}

int DataBlockParser::includeStatementEnd(int p, int &lines, int &line_start) const
{
  // Between the closing quote and the ';': blanks, line breaks and comments, all within the current
  // file's text (a zero byte ends it: what follows belongs to the including file).
  lines = 0;
  line_start = -1;
  while (p < end)
  {
    const char c = text[p];
    if (c == ';') return p + 1;
    if (c == ' ' || c == '\t' || c == 0x1A || c == '\r')
      p++;
    else if (c == '\n')
      p++, lines++, line_start = p;
    else if (c == '/' && at(p + 1) == '/')
      while (p < end && text[p] != '\n' && text[p] != '\r' && text[p] != '\0') p++;
    else if (c == '/' && at(p + 1) == '*')
    {
      p += 2;
      for (int depth = 1; depth > 0;)
      {
        if (p >= end || text[p] == '\0') return -1;
        if (text[p] == '/' && at(p + 1) == '*')
          depth++, p += 2;
        else if (text[p] == '*' && at(p + 1) == '/')
          depth--, p += 2;
        else if (text[p++] == '\n')
          lines++, line_start = p;
      }
    }
    else
      return -1;
  }
  return -1;
}

file_ptr_t DataBlockParser::openInclude(const std::string &name, bool in_named_folder) const
{
  // Only regular files are included, and opening one never blocks (a FIFO would wait for a writer).
  if (in_named_folder)
    return df_open_in_named_folder(namedFolder.c_str(), name.c_str() + namedFolder.size(), confineIncludes);
  if (!confineIncludes) return df_open(name.c_str(), DF_READ | DF_REGULAR_ONLY);
  // Confined names start with the loaded file's folder (resolveIncludeName); the rest is resolved
  // inside that folder on disk, so a symbolic link cannot lead out of it either.
  return df_open_beneath(confinedFolder.c_str(), name.c_str() + confinedFolder.size(), DF_READ);
}

bool DataBlockParser::includeStatement()
{
  std::string value, name;
  // A quoted name may be followed by a ';', with blanks, line breaks and comments in between; without
  // one, the statement ends right after the closing quote (skipping on could pass the end of this
  // include file's own text, the zero byte, which must stay in the buffer).
  const bool quoted = cur < end && (text[cur] == '"' || text[cur] == '\'');
  if (!getValue(value, false)) return false;
  if (quoted)
  {
    int lines, line_start;
    const int p = includeStatementEnd(cur, lines, line_start);
    if (p >= 0)
    {
      cur = p;
      line += lines;
      if (line_start >= 0) lineStart = line_start;
    }
  }
  const int stmt_end = cur;
  const char *including = curFileName();
  const std::string including_name = including ? including : "<unknown>";
  bool in_named_folder;
  if (!resolveIncludeName(value, name, in_named_folder))
  {
    DATABLOCK_LOGERR(
        "include '%s' in '%s' refused: only files below the including file's folder may be included",
        value.c_str(), including_name.c_str());
    return syntaxError("include outside the including file's folder");
  }
  for (const FileEntry &f : files)
    if (f.hasName && f.name == name)
    {
      DATABLOCK_LOGERR("include file '%s' includes itself (in '%s')", name.c_str(), including_name.c_str());
      return syntaxError("recursive include file");
    }
  if ((int)files.size() > MAX_INCLUDE_DEPTH) return syntaxError("include files nested too deeply");
  if (++includedFiles > MAX_INCLUDED_FILES) return syntaxError("too many include files");

  // The including file goes on at the current line once the spliced text ends.
  files.push_back({name, true, line, in_named_folder});

  file_ptr_t fp = openInclude(name, in_named_folder);
  if (!fp)
  {
    DATABLOCK_LOGERR("can't open include file '%s' for '%s'", name.c_str(), including_name.c_str());
    return syntaxError("can't open include file");
  }
  const int64_t len = df_length(fp);
  if (len < 0 || len > includeBudget - includedBytes)
  {
    df_close(fp);
    return syntaxError(len < 0 ? "error loading include file" : "included text too large");
  }
  includedBytes += len;
  Tab<char> data(main_allocator);
  data.resize(int(len));
  const int got = len ? df_read(fp, data.begin(), int(len)) : 0;
  df_close(fp);
  if (got != int(len)) return syntaxError("error loading include file");
  if (len >= 4 && data[0] == 0 && data[1] == 'B' && data[2] == 'B' && data[3] == 'F')
  {
    DATABLOCK_LOGERR("can't include binary file '%s'", name.c_str());
    return syntaxError("can't include binary file");
  }
  int skip = 0;
  if (len >= 3 && (unsigned char)data[0] == 0xEF && (unsigned char)data[1] == 0xBB &&
      (unsigned char)data[2] == 0xBF)
    skip = 3;
  for (char &c : data)
    if (c == '\0') c = ' ';
  return splice(stmt_end, data.begin() + skip, int(len) - skip) || syntaxError("included text too large");
}

bool DataBlockParser::splice(int to, const char *data, int len)
{
  // The included text and its end marker go right before the rest of the including text, which starts
  // at `to`. Everything before `to` has been parsed and is never read again, so they are written over
  // the end of it. When that part is too short, the rest moves to the end of a larger buffer whose free
  // front has room for this and later includes: the rest is moved only now and then, never once per
  // include, so many includes cost time in proportion to their bytes.
  static const char tail[3] = {'\r', '\n', '\0'};
  const int need = len + 3;
  if (to < need)
  {
    const int rest = text.size() - to;
    const int room = (need > rest ? need : rest) + need;
    if (int64_t(room) + rest > INT32_MAX) return false; // positions are ints
    text.resize(room + rest);
    memmove(text.begin() + room, text.begin() + to, size_t(rest));
    end += room - to;
    to = room;
  }
  const int at = to - need;
  if (len > 0) memcpy(text.begin() + at, data, size_t(len));
  memcpy(text.begin() + at + len, tail, sizeof(tail));
  cur = at;
  // Line numbers inside the spliced text count from 1 of the included file.
  line = 1;
  lineStart = at;
  return true;
}
