// Writing a DataBlock tree as BLK text: DataBlock::saveText and DataBlock::saveToTextStream.
#include "engine2/ioSys/dataBlock.h"
#include "engine2/ioSys/dataBlockNM.h"
#include "engine2/ioSys/genIo.h"
#include "engine2/ioSys/internal/blkCLocale.h"
#include "engine2/ioSys/internal/blkValue.h"
#include "engine2/ioSys/internal/dataBlockTypes.h"
#include "engine2/kernel/debug.h"

#include <cstring>
#include <string>

namespace
{
void put(IGenSave &cb, const char *s, size_t n)
{
  cb.write(s, int(n));
}
void put(IGenSave &cb, const char *s)
{
  put(cb, s, strlen(s));
}
void put(IGenSave &cb, const std::string &s)
{
  put(cb, s.data(), s.size());
}

// Two spaces per level, written in runs of eight first to keep the number of stream writes low:
// depth 5 gives 10 spaces, one write of 8 and one of 2.
void indent(IGenSave &cb, int depth)
{
  static const char spaces[] = "        ";
  int n = depth * 2;
  for (; n >= 8; n -= 8) put(cb, spaces, 8);
  for (; n >= 2; n -= 2) put(cb, spaces, 2);
  if (n) put(cb, spaces, 1);
}

// Null and empty names count as not bare, so write_name puts them out as a pair of quotes rather
// than as nothing.
bool is_bare_name(const char *s)
{
  if (!s || !*s) return false;
  for (; *s; s++)
  {
    const char c = *s;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '.' || c == '-' || c == '~'))
      return false;
  }
  return true;
}

// Writes a text as a BLK string: multi-line (three quotes) when it holds a line break, otherwise between
// double quotes; apostrophes take their place when the text holds a double quote and no apostrophe.
void write_quoted_string(IGenSave &cb, const char *s)
{
  if (!s) s = "";
  const bool multi = strpbrk(s, "\r\n") != nullptr;
  // With say "hi" the apostrophe is chosen and nothing needs escaping. A text holding both kinds
  // keeps the double quote as delimiter and escapes its own double quotes with '~'.
  const char q = (strchr(s, '"') && !strchr(s, '\'')) ? '\'' : '"';
  std::string out;
  out.reserve(strlen(s) + 8);
  if (multi)
    out.append(3, q).append(1, '\n');
  else
    out += q;
  for (const char *p = s; *p; p++)
  {
    const char c = *p;
    // The tilde starts every escape, so one in the text is doubled.
    if (c == '~')
      out += "~~";
    else if (c == '\t')
      out += "~t";
    else if (c == q && (!multi || p[1] == q))
      out.append(1, '~').append(1, q);
    else if (c == '\r' && !multi)
      out += "~r";
    else if (c == '\n' && !multi)
      out += "~n";
    else
      out += c;
  }
  if (multi)
    out.append(1, '\n').append(3, q);
  else
    out += q;
  put(cb, out);
}

void write_name(IGenSave &cb, const char *name)
{
  if (is_bare_name(name))
    put(cb, name);
  else
    write_quoted_string(cb, name ? name : "");
}
} // namespace

// Parameters come first, then sub-blocks by recursion; depth affects only the indentation. A
// stream exception passes straight through to the caller.
void DataBlock::saveText(IGenSave &cb, int depth) const
{
  blk_internal::CLocaleScope c_locale;
  for (int i = 0; i < params.size(); i++)
  {
    const Param &p = params[i];
    const int type = p.type();
    const char *name = getName(p.nameId());
    indent(cb, depth);
    if (type == TYPE_STRING && name)
    {
      // A string parameter holds an index into the name map's strings, not the text itself.
      const char *v = nameMap->stringAt(p.value.u);
      if (strcmp(name, "@include") == 0)
      {
        put(cb, "include ");
        write_quoted_string(cb, v);
        put(cb, "\r\n");
        continue;
      }
      if (strcmp(name, "@commentC") == 0)
      {
        put(cb, "/*\r\n");
        indent(cb, depth);
        put(cb, v);
        put(cb, "\r\n");
        indent(cb, depth);
        put(cb, "*/\r\n");
        continue;
      }
      if (strcmp(name, "@commentCPP") == 0)
      {
        put(cb, "//");
        put(cb, v);
        put(cb, "\r\n");
        continue;
      }
    }
    write_name(cb, name);
    put(cb, ":");
    const char *letters = blk_internal::type_letters(type);
    G_ASSERTF(letters, "unknown type %d of param '%s'", type, name ? name : "");
    if (letters)
    {
      put(cb, letters);
      put(cb, "=");
      if (type == TYPE_STRING)
        write_quoted_string(cb, nameMap->stringAt(p.value.u));
      else
      {
        const int words = datablock_internal::complex_words(type);
        const uint32_t *w = nullptr;
        // For types kept in complexParams the value is the offset of the first word: 3 words at
        // offset 4 need a size of at least 7. A range that does not fit is never read; zeros are
        // formatted instead.
        if (words && p.value.i >= 0 && p.value.i + words <= complexParams.size())
          w = &complexParams[p.value.i];
        static const uint32_t zeros[12] = {};
        put(cb, blk_internal::format_value(type, p.value.u, w ? w : zeros));
      }
    }
    put(cb, "\r\n");
  }
  // The blank line separates the two groups, so it is left out when either is empty.
  if (params.size() && blocks.size()) put(cb, "\r\n");
  for (int i = 0; i < blocks.size(); i++)
  {
    const DataBlock *b = blocks[i];
    indent(cb, depth);
    write_name(cb, b->getBlockName());
    put(cb, "{\r\n");
    b->saveText(cb, depth + 1);
    indent(cb, depth);
    put(cb, "}\r\n");
    if (i + 1 < blocks.size()) put(cb, "\r\n");
  }
}

bool DataBlock::saveToTextStream(IGenSave &cb) const
{
  // Only the stream's own save exception becomes false, and whatever was written before it stays
  // in the stream.
  try
  {
    saveText(cb, 0);
  }
  catch (const IGenSave::SaveException &)
  {
    return false;
  }
  return true;
}
