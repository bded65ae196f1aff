// Path texts of the engine: simplification into the '/'-separated normal form, and small helpers.
#pragma once

// Simplifies a path in place: trims blanks (space, tab, CR, LF) and one pair of double quotes
// (repeatedly), turns '\\' into '/' (except one in the first position), collapses runs of '/',
// drops leading "./" and "." elements, and removes "element/.." pairs (an empty or ".." element is
// kept). "a/b/../../c" becomes "c"; "./../a" becomes "../a". For a URL ("scheme://rest" with the ':'
// within the first 8 characters) only the part after "://" is simplified. Null is ignored.
void simplify_path(char *path);

// Appends '/' to a non-empty path that ends in neither '/' nor '\\'. The buffer must have room for
// one more character.
void path_append_slash(char *path);

// Writes the folder part of a path into dest and returns dest: the path copied and simplified, then
// cut after its last '/' (kept); without '/', after a ':'; without either, empty. dest must hold
// strlen(path) + 1 bytes; dest and path may be the same buffer.
char *get_file_dir(char *dest, const char *path);
