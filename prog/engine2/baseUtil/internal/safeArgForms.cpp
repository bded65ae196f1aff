#include "engine2/baseUtil/internal/safeArgForms.h"

namespace safe_arg_detail
{
namespace
{
// Floats are read through a byte copy: the argument only holds the address of the value.
template <int N> void read_floats(const void *p, double (&out)[N])
{
  float f[N];
  memcpy(f, p, sizeof(f));
  for (int i = 0; i < N; i++) out[i] = f[i];
}
template <int N> void read_ints(const void *p, int (&out)[N])
{
  memcpy(out, p, sizeof(out));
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
  case T::TYPE_COLOR4:
  case T::TYPE_P4:
  {
    double v[4];
    read_floats(a.value.p, v);
    o.putf(a.type == T::TYPE_COLOR4 ? "(%.2f,%.2f,%.2f,%.2f)" : "(%.3f,%.3f,%.3f,%.3f)", v[0], v[1], v[2],
           v[3]);
    return true;
  }
  case T::TYPE_COLOR3:
  case T::TYPE_P3:
  {
    double v[3];
    read_floats(a.value.p, v);
    o.putf(a.type == T::TYPE_COLOR3 ? "(%.2f,%.2f,%.2f)" : "(%.3f,%.3f,%.3f)", v[0], v[1], v[2]);
    return true;
  }
  case T::TYPE_P2:
  {
    double v[2];
    read_floats(a.value.p, v);
    o.putf("(%.3f,%.3f)", v[0], v[1]);
    return true;
  }
  case T::TYPE_IP2:
  {
    int v[2];
    read_ints(a.value.p, v);
    o.putf("(%d,%d)", v[0], v[1]);
    return true;
  }
  case T::TYPE_IP3:
  {
    int v[3];
    read_ints(a.value.p, v);
    o.putf("(%d,%d,%d)", v[0], v[1], v[2]);
    return true;
  }
  case T::TYPE_IP4:
  {
    int v[4];
    read_ints(a.value.p, v);
    o.putf("(%d,%d,%d,%d)", v[0], v[1], v[2], v[3]);
    return true;
  }
  case T::TYPE_TM:
  {
    double v[12];
    read_floats(a.value.p, v);
    o.putf("{(%.3f,%.3f,%.3f) (%.3f,%.3f,%.3f) (%.3f,%.3f,%.3f) (%.3f,%.3f,%.3f)}", v[0], v[1], v[2], v[3],
           v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
    return true;
  }
  case T::TYPE_BB2:
  {
    double v[4];
    read_floats(a.value.p, v);
    o.putf("(%.3f,%.3f)-(%.3f,%.3f)", v[0], v[1], v[2], v[3]);
    return true;
  }
  case T::TYPE_BB3:
  {
    double v[6];
    read_floats(a.value.p, v);
    o.putf("(%.3f,%.3f,%.3f)-(%.3f,%.3f,%.3f)", v[0], v[1], v[2], v[3], v[4], v[5]);
    return true;
  }
  case T::TYPE_IBB2:
  {
    int v[4];
    read_ints(a.value.p, v);
    o.putf("(%d,%d)-(%d,%d)", v[0], v[1], v[2], v[3]);
    return true;
  }
  case T::TYPE_IBB3:
  {
    int v[6];
    read_ints(a.value.p, v);
    o.putf("(%d,%d,%d)-(%d,%d,%d)", v[0], v[1], v[2], v[3], v[4], v[5]);
    return true;
  }
  default:
    return false;
  }
}

void put_fallback(Out &o, const TalunSafeArg &a)
{
  if (is_pointer_like(a.type))
    o.putf("%p", a.value.p);
  else if (a.type != TalunSafeArg::TYPE_E3DCOLOR)
    put_natural(o, a);
}

} // namespace safe_arg_detail
