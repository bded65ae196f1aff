// internal: texture names with options.
//
// A texture name may carry options after its first '?': "grass?Awc" is the texture "grass" with the
// coordinate modes w, c, c. The patcher matches textures by the part before '?', after checking that the
// options are well-formed. Items (letter in either case, then its value):
//   A 1-3 of "wmcbo" (coordinate modes; one applies to all three, with two the third takes the second)
//   B 8 hex digits   D (flag 16)   F one of "dsbnp"   L signed decimal   M one of "dnpl"
//   N one of "imda" and a decimal number (at most 32, not 0 for 'd')   P T X Z '0' or '1' (flags 1 2 8 4)
//   Q digit[-digit[-digit]] (each raised to at least the one before)   S the rest of the text   U digit
#pragma once

#include <stdint.h>
#include <string>

struct TextureOptions
{
  int addrMode[3] = {0, 0, 0}; // index in "wmcbo" per coordinate
  uint32_t borderColor = 0;    // 'B'
  int flags = 6;               // 'D', 'P', 'T', 'X', 'Z'
  char filter = 0;             // 'F'
  int64_t lodBias = 0;         // 'L'
  char mipFilter = 0;          // 'M'
  int mipKind = 1;             // 'N': index in "imda"
  int mipNumber = 1;           // 'N'
  int quality[3] = {0, 1, 2};  // 'Q'
  std::string suffix;          // 'S'
  int usage = 0;               // 'U'
};

// Parses the option text after '?'. Returns -1 when it is valid, else the offset of the offending
// character counted from the '?' (the text's end for a failed final check).
int parse_texture_options(const char *opts, TextureOptions &out);

// The texture name without its options: the name itself when it has no '?', else the part before '?'
// copied into buf. Null, with the error "invalid file string <%s> at %d" (the text from '?' on and the
// offset of the offending character from the '?'), when the options are invalid; null for a null name.
const char *split_texture_name(const char *name, std::string &buf);
