// String: the engine's text, a Tab of char whose count includes the terminating zero (an empty string has
// count 0; "abc" has count 4). Strings built without an explicit allocator use string_allocator.
#pragma once

#include "engine2/baseUtil/safeArg.h"
#include "engine2/baseUtil/tab.h"

namespace string_detail
{
// True for the argument list (TalunSafeArg array or pointer, count): such calls go to the non-template
// overloads, never to the typed-argument templates. A nullptr is a pointer argument to print, not an
// empty argument list.
template <class... A> struct is_arg_array : std::false_type
{
};
template <class P, class N>
struct is_arg_array<P, N>
    : std::bool_constant<!std::is_null_pointer_v<P> &&
                         std::is_convertible_v<const P &, const TalunSafeArg *> && std::is_integral_v<N>>
{
};
} // namespace string_detail

class String : public Tab<char>
{
public:
  String() : Tab<char>(string_allocator) {}
  explicit String(IMemAlloc *a) : Tab<char>(a) {}
  // Empty for a null or empty text; else count = length + 1 with exactly that capacity.
  String(const char *s, IMemAlloc *a = string_allocator);
  // Same allocator as the source; storage of exactly the source's count.
  String(const String &s) = default;
  String(String &&s) noexcept = default;
  // The formatted text (see TalunSafeArg::print_fmt). The result lives on string_allocator.
  template <class... A>
  String(int /*reserve, unused*/, const char *fmt, const A &...args) : Tab<char>(aux_allocator)
  {
    TalunSafeArg a[] = {TalunSafeArg(args)..., TalunSafeArg(0)};
    printf(fmt, a, (int)sizeof...(A));
  }

  // Copies a non-empty text, growing the storage to exactly length + 1 when it is smaller. A null or
  // empty text gives count 0 and keeps the storage (with a zero in its first byte).
  String &operator=(const char *s);
  String &operator=(const String &s);
  String &operator=(String &&s) noexcept = default;
  String &operator+=(const char *s)
  {
    append(s);
    return *this;
  }

  // The text; "" when the string is empty.
  const char *str() const { return num < 1 ? "" : data; }
  const char *c_str() const { return str(); }
  operator const char *() const { return str(); }
  // Characters before the terminator.
  int length() const { return num > 0 ? num - 1 : 0; }
  bool empty() const { return num <= 1; }

  // Appends n characters of s (n blanks when s is null). n < 1 does nothing. Returns the position of the
  // first appended character (count - 1 when nothing was appended, 0 on an empty string).
  int append(const char *s, int n);
  int append(const char *s);
  // Inserts n characters of s (blanks when null) at pos, clamped to [0, length]. Returns the position.
  int insert(int pos, const char *s, int n);

  // Sets the text to the formatted output; first moves the text to string_allocator when the string
  // uses another allocator. The storage is sized exactly. Returns the characters written.
  int printf(const char *fmt, const TalunSafeArg *args, int count);
  // Like printf, but keeps the string's allocator.
  int printf_keep_alloc(const char *fmt, const TalunSafeArg *args, int count);
  // Appends the formatted output after the current text. Returns the characters appended.
  int aprintf(const char *fmt, const TalunSafeArg *args, int count);

  template <class... A>
  requires(!string_detail::is_arg_array<A...>::value) int printf(const char *fmt, const A &...args)
  {
    TalunSafeArg a[] = {TalunSafeArg(args)..., TalunSafeArg(0)};
    return printf(fmt, a, (int)sizeof...(A));
  }
  template <class... A>
  requires(!string_detail::is_arg_array<A...>::value) int printf_keep_alloc(const char *fmt, const A &...args)
  {
    TalunSafeArg a[] = {TalunSafeArg(args)..., TalunSafeArg(0)};
    return printf_keep_alloc(fmt, a, (int)sizeof...(A));
  }
  template <class... A>
  requires(!string_detail::is_arg_array<A...>::value) int aprintf(const char *fmt, const A &...args)
  {
    TalunSafeArg a[] = {TalunSafeArg(args)..., TalunSafeArg(0)};
    return aprintf(fmt, a, (int)sizeof...(A));
  }

  // A new String holding fmt formatted with the two texts (as "%s" arguments).
  static String printfNew2(const char *fmt, const char *text1, const char *text2);

private:
  bool aliasesArgs(const char *fmt, const TalunSafeArg *args, int count) const;
  int setFormatted(const char *fmt, const TalunSafeArg *args, int count);
};
