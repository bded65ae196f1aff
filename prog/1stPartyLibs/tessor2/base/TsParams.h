// TsParams: the command-line parameters of a program as a map from key to a set of values.
//
// "-key value" and a bare "-flag" (value "1") are accepted; a key given several times collects all its
// values. An argument that begins with '/' is a path, so it is a value like any other. Filled once, then only
// read (reads may come from any thread).
//
//   TsParams params;
//   if (!params.parse(argv, argc, 1)) ...
//   int port = params.getIntDef("port", 80);
#pragma once

#include <map>
#include <set>
#include <string>

class TsParams
{
public:
  // Values of one key, ordered by unsigned bytes; a value given twice is kept once.
  using ValueSet = std::set<std::string>;

  // Reads argv[first..count-1]. An argument beginning with '-' names a key (without that first
  // character, so "--x" names "-x"; a lone "-" names no key); a key that gets no value gets "1". Any other
  // argument is the pending key's value; with no key pending, logs "Unexpected parameter %s" and answers
  // false (what was added so far stays).
  bool parse(const char *const *argv, int count, int first);

  // Whether parse() reads the argument as a key: it begins with '-'. A value meant for a key must not,
  // or it is read as the next key.
  static bool namesKey(const char *arg) { return arg[0] == '-'; }

  // The key's value set, created empty when missing.
  ValueSet &add(const std::string &key);

  // The first value of the key in byte order; the empty text when the key is missing.
  const std::string &getStr(const std::string &key) const;
  // The same, but def when the key is missing.
  std::string getStrDef(const std::string &key, const std::string &def) const;

  // 0 when the key is missing or its value empty; otherwise the value as a signed decimal 32-bit
  // integer (leading blanks and a sign accepted, stops at the first non-digit, 0 without digits;
  // values outside the 32-bit range are clamped to it).
  int getInt(const std::string &key) const;
  // def when the key is missing or its value empty; otherwise as getInt.
  int getIntDef(const std::string &key, int def) const;

  // def when the key is missing or its value empty; true for "1" and for "true", "yes", "on" in any
  // letter case; false for every other value.
  bool getBool(const std::string &key, bool def) const;

  // The key's value set, or an empty set when the key is missing.
  const ValueSet &getAll(const std::string &key) const;

  // Number of keys that hold at least one value (a set created empty by add() does not count).
  size_t keyCount() const;

  // How many times parse() met the key, a value given twice counted twice (the value set keeps it
  // once); 0 for a key never given.
  size_t count(const std::string &key) const;

private:
  // The first value, or null when the key is missing (a key always has at least one value once
  // parsed; one created empty by add() counts as missing).
  const std::string *first(const std::string &key) const;

  // Files one value of the key and counts the key once more.
  void give(const std::string &key, const std::string &value);

  std::map<std::string, ValueSet> values_; // ordered by unsigned bytes (std::string compares so)
  std::map<std::string, size_t> counts_;   // times each key was given
};
