// Case tables of the engine and the case-insensitive text helpers built on them.
//
// Both tables map a byte to its upper- or lower-case form. Only ASCII letters change; bytes from 128
// to 255 map to themselves, so UTF-8 sequences are never altered by folding.
//
//   init_case_tables();
//   if (str_icmp(name, "Base") == 0) ...
#pragma once

// Fills the upper- and lower-case tables (256 bytes each, entry 0 is 0). The tables already hold the
// same content before the first call, so engine code that runs before start-up reaches this call folds
// case correctly too. Callable again at any time.
void init_case_tables();

// Upper- and lower-case form of one byte through the tables.
unsigned char upper_case_of(unsigned char c);
unsigned char lower_case_of(unsigned char c);

// Compares two zero-terminated texts byte by byte through the upper-case table. Returns
// upper(a[i]) - upper(b[i]) at the first difference, 0 when both end together. Neither may be null.
int str_icmp(const char *a, const char *b);

// Lower-cases the zero-terminated text in place through the lower-case table (ASCII letters only).
// Returns the text; null is returned unchanged.
char *str_lower(char *text);
