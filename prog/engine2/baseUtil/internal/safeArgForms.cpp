#include "engine2/baseUtil/internal/safeArgForms.h"

namespace safe_arg_detail
{
namespace
{
// Natural forms of the arguments passed by address: how many values the argument holds, whether they
// are floats (else ints) and the form printing them.
struct AddressForm
{
  int type;
  int count;
  bool floats;
  const char *form;
};
const AddressForm ADDRESS_FORMS[] = {
    {TalunSafeArg::TYPE_COLOR4, 4, true, "(%.2f,%.2f,%.2f,%.2f)"},
    {TalunSafeArg::TYPE_COLOR3, 3, true, "(%.2f,%.2f,%.2f)"},
    {TalunSafeArg::TYPE_P2, 2, true, "(%.3f,%.3f)"},
    {TalunSafeArg::TYPE_P3, 3, true, "(%.3f,%.3f,%.3f)"},
    {TalunSafeArg::TYPE_P4, 4, true, "(%.3f,%.3f,%.3f,%.3f)"},
    {TalunSafeArg::TYPE_IP2, 2, false, "(%d,%d)"},
    {TalunSafeArg::TYPE_IP3, 3, false, "(%d,%d,%d)"},
    {TalunSafeArg::TYPE_IP4, 4, false, "(%d,%d,%d,%d)"},
    {TalunSafeArg::TYPE_TM, 12, true,
     "{(%.3f,%.3f,%.3f) (%.3f,%.3f,%.3f) (%.3f,%.3f,%.3f) (%.3f,%.3f,%.3f)}"},
    {TalunSafeArg::TYPE_BB2, 4, true, "(%.3f,%.3f)-(%.3f,%.3f)"},
    {TalunSafeArg::TYPE_BB3, 6, true, "(%.3f,%.3f,%.3f)-(%.3f,%.3f,%.3f)"},
    {TalunSafeArg::TYPE_IBB2, 4, false, "(%d,%d)-(%d,%d)"},
    {TalunSafeArg::TYPE_IBB3, 6, false, "(%d,%d,%d)-(%d,%d,%d)"},
};
constexpr int MAX_VALUES = 12;

// Reads exactly the argument's values (through a byte copy: the argument only holds their address) and
// prints them; the form uses the first `count` of the twelve values passed.
void put_address_form(Out &o, const AddressForm &f, const void *p)
{
  if (f.floats)
  {
    float in[MAX_VALUES] = {};
    memcpy(in, p, sizeof(float) * size_t(f.count));
    double v[MAX_VALUES];
    for (int i = 0; i < MAX_VALUES; i++) v[i] = in[i];
    o.putf(f.form, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
  }
  else
  {
    int v[MAX_VALUES] = {};
    memcpy(v, p, sizeof(int) * size_t(f.count));
    o.putf(f.form, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
  }
}
} // namespace

bool is_pointer_like(int t)
{
  return t >= TalunSafeArg::TYPE_PTR && t <= TalunSafeArg::TYPE_IBB3;
}

bool put_natural(Out &o, const TalunSafeArg &a)
{
  using T = TalunSafeArg;
  switch (a.type)
  {
  case T::TYPE_STR:
    o.putf("%s", a.value.s);
    return true;
  case T::TYPE_INT:
    o.putf("%lld", (long long)a.value.i);
    return true;
  case T::TYPE_DOUBLE:
    o.putf("%g", a.value.d);
    return true;
  case T::TYPE_E3DCOLOR:
  {
    E3DCOLOR c{a.value.c};
    o.putf("(%hhu,%hhu,%hhu,%hhu)", c.r(), c.g(), c.b(), c.a());
    return true;
  }
  case T::TYPE_PTR:
    o.putf("%p", a.value.p);
    return true;
  }
  for (const AddressForm &f : ADDRESS_FORMS)
    if (f.type == a.type)
    {
      put_address_form(o, f, a.value.p);
      return true;
    }
  return false;
}

void put_fallback(Out &o, const TalunSafeArg &a)
{
  if (is_pointer_like(a.type))
    o.putf("%p", a.value.p);
  else if (a.type != TalunSafeArg::TYPE_E3DCOLOR)
    put_natural(o, a);
}

} // namespace safe_arg_detail
