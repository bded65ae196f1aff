// Library paths: the normal form and the operations built on it, the case-insensitive path
// comparison and ordering, and wildcard masks.
//
// A library path is a plain UTF-8 std::string. The separator is '/'; a '\\' in input is turned
// into '/' by normalisation, so Windows-style names from manifests and archives still parse.
// Normal form (tsPathNormalize): no '\\'; a bare drive ("C:") gets its separator ("C:/") and
// keeps it, as does the root "/"; any other path loses one trailing separator; a path longer than
// two bytes loses one leading "./". Doubled separators and "."/".." components are left alone
// (tsPathCanonicalize resolves those).
//
// A path that begins with one '/' is absolute with the root "/"; one that begins with two
// separators is a network ("UNC") path; "X:" prefixes are kept as plain string rules.
//
//   std::string p = tsPathJoin("/games/", "data\\a.bin");   // "/games/data/a.bin"
//   TsPathMap<int> sizes;                                   // case-insensitive keys
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Turns the path into the normal form above, in place.
void tsPathNormalize(std::string &path);

// A normalised copy of the text.
std::string tsPathInit(std::string_view text);

// Assigns the text to the path and normalises it.
void tsPathSet(std::string &path, std::string_view text);

// Appends one component. An empty component leaves the path untouched (not even normalised).
// Otherwise a '/' is added unless the path is empty or already ends with a separator, the
// component is appended as it is (a leading separator yields a doubled one, an absolute component
// is not special) and the result is normalised.
void tsPathAppend(std::string &path, std::string_view component);

// A copy of first with second appended by tsPathAppend (first stays unnormalised when second is
// empty).
std::string tsPathJoin(std::string_view first, std::string_view second);

// The path becomes the normalised base with the old path appended by tsPathAppend.
void tsPathPrepend(std::string &path, std::string_view base);

// Text before the last separator, normalised ("C:/x" -> "C:/", "a/b" -> "a", "/x" -> "/");
// empty when there is no separator.
std::string tsPathGetParent(std::string_view path);

// Text after the last separator, normalised; the whole path normalised when there is none.
std::string tsPathGetFileName(std::string_view path);

// Text after the first separator, normalised; empty when there is none.
std::string tsPathTail(std::string_view path);

// True for "/..." paths, drive paths ("X:...") and paths beginning with two separators.
bool tsPathIsAbsolute(std::string_view path);

// The root: "/" for "/..." paths, "X:/" for drive paths, "//server" for network paths (the whole
// path normalised when it has no further separator, empty when a third separator follows at
// once); empty for relative paths.
std::string tsPathGetRoot(std::string_view path);

// Without its extension: the text before the last '.', when that dot is not the first byte and
// lies after the last separator; otherwise the whole path. Normalised either way.
std::string tsPathRemoveExtension(std::string_view path);

// Replaces the extension (as tsPathRemoveExtension finds it) with the given one; a '.' is added
// unless the extension begins with one (an empty extension leaves the path ending with '.').
// The result is not normalised again.
void tsPathSetExtension(std::string &path, std::string_view extension);

// Makes the path (taken as a file) relative to the base folder, in place, and normalises the
// result ("/a/b/c.txt" against "/a" gives "b/c.txt", against "/a/x" "../b/c.txt"). Components
// compare case-insensitively. Nothing changes when there is no common root (different roots, or
// relative paths without a common first component) or when an input or the result would exceed
// 259 bytes.
void tsPathMakeRelative(std::string &path, std::string_view baseFolder);

// A copy of the path made relative by tsPathMakeRelative.
std::string tsPathRelative(std::string_view path, std::string_view baseFolder);

// Resolves "." and ".." components in place: "." and empty components are dropped, ".." removes
// the component before it (at the root of an absolute path it is dropped; leading ".." of a
// relative path are kept). '\\' counts as a separator; the result uses '/' and is not normalised
// again. An empty path, and a path of 260 bytes or more, are left unchanged.
void tsPathCanonicalize(std::string &path);

// Every ancestor of the path and the path itself, outermost first: "/a/b" gives "/", "/a",
// "/a/b"; "C:/a" gives "C:/", "C:/a". A network path ("//srv/x") begins with two empty elements.
// The empty path gives one empty element.
std::vector<std::string> tsPathAncestors(std::string_view path);

// Copy with every '\\' replaced by '/'.
std::string tsPathToForwardSlashes(std::string_view path);

// Case-insensitive equality over UTF-16 code units lower-cased one by one. Neither side is
// normalised ("/a" and "/a/" differ).
bool tsPathEquals(std::string_view a, std::string_view b);

// !tsPathEquals(a, normalised copy of b).
bool tsPathDiffers(std::string_view a, std::string_view b);

// Case-insensitive strict weak ordering: the first differing lower-cased UTF-16 code unit decides
// (unsigned), a prefix sorts first. Paths that differ only in letter case are one key. Usable
// both as a function, tsPathLess(a, b), and as the comparator type TsPathLess of ordered
// containers.
struct TsPathLess
{
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
inline constexpr TsPathLess tsPathLess{};

// Path-keyed containers of the system.
using TsPathSet = std::set<std::string, TsPathLess>;
template <class V> using TsPathMap = std::map<std::string, V, TsPathLess>;

// Matches the whole text against a mask: '?' is one code unit, '*' any run (across separators
// too), other units compare case-insensitively. A lone "*" matches everything, the empty text
// included.
bool tsWildcardMatch(std::u16string_view mask, std::u16string_view text);

// tsWildcardMatch for texts that are plain ASCII and already lower-cased, compared byte by byte: the
// answer tsWildcardMatch gives for them, without a conversion to UTF-16 or case folding per
// comparison. For callers that match many texts against the same masks.
bool tsWildcardMatchLowerAscii(std::string_view mask, std::string_view text);

// tsWildcardMatch of the normalised mask against the whole path (not only its last component).
bool tsPathMatchesMask(std::string_view path, std::string_view mask);

// The check every relative name from outside (manifest entries, archive entries, package paths)
// passes before it is joined to a folder: true when the name cannot lead out of that folder. It must
// not be empty, absolute (a leading separator) or drive-prefixed ("X:" at the start), hold no NUL byte
// (where every system call would end it), and no component may be empty (doubled or trailing
// separator) or "..". '\\' counts as a separator.
bool tsPathIsConfined(std::string_view path);
